#include "protos/packed_reader.h"

#include <google/protobuf/any.pb.h>

#include "core/serde/json.h"
#include "protos/erased_reader_internal.h"
#include "protos/erased_value_source.h"
#include "protos/json_registry.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;
using erased::Tag;

constexpr std::string_view kTypeKey = "@type";

template <class Fn>
class FnEntry final : public ErasedValueReader {
 public:
  explicit FnEntry(Fn fn) : fn_(std::move(fn)) {}
  ErasedResult read_from(ErasedSource& source) override { return fn_(source); }

 private:
  Fn fn_;
};
template <class Fn>
FnEntry<Fn> entry(Fn fn) {
  return FnEntry<Fn>(std::move(fn));
}

Fingerprint captured_fp() { return {static_cast<uint64_t>(Tag::Captured), 0}; }
Fingerprint captured_key_fp() { return {static_cast<uint64_t>(Tag::Captured), 1}; }
Fingerprint packed_fp() { return {static_cast<uint64_t>(Tag::Packed), 0}; }

ErasedResult capture(ErasedSource& s);

// A key of the tagged map: "@type", or any other key kept as the tree holds keys.
struct CapturedKey {
  bool is_type = false;
  serde::Member member;
};

class KeyCapture final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "field identifier"; }
  static ErasedResult keep(serde::KeyKind kind, std::string text, uint64_t number) {
    CapturedKey k;
    k.member.key_kind = kind;
    k.member.key = std::move(text);
    k.member.key_number = number;
    return ErasedAny::make(std::move(k), captured_key_fp());
  }
  ErasedResult visit_str(std::string_view v) override {
    if (v == kTypeKey) {
      CapturedKey k;
      k.is_type = true;
      return ErasedAny::make(std::move(k), captured_key_fp());
    }
    return keep(serde::KeyKind::Text, std::string(v), 0);
  }
  ErasedResult visit_bytes(std::string_view v) override { return keep(serde::KeyKind::Bytes, std::string(v), 0); }
  ErasedResult visit_u64(uint64_t v) override { return keep(serde::KeyKind::U64, std::to_string(v), v); }
  ErasedResult visit_i64(int64_t v) override {
    return keep(serde::KeyKind::I64, std::to_string(v), static_cast<uint64_t>(v));
  }
  ErasedResult visit_bool(bool v) override { return keep(serde::KeyKind::Bool, v ? "true" : "false", v ? 1 : 0); }
};

// Holds any value as a tree, for entries met before "@type".
class Capture final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "any value"; }
  static ErasedResult keep(serde::Value v) { return ErasedAny::make(std::move(v), captured_fp()); }
  ErasedResult visit_bool(bool v) override { return keep(serde::Value::boolean(v)); }
  ErasedResult visit_i64(int64_t v) override { return keep(serde::Value::signed_(v)); }
  ErasedResult visit_u64(uint64_t v) override { return keep(serde::Value::unsigned_(v)); }
  ErasedResult visit_f64(double v) override { return keep(serde::Value::number(v)); }
  ErasedResult visit_str(std::string_view v) override { return keep(serde::Value::string(std::string(v))); }
  ErasedResult visit_bytes(std::string_view v) override {
    serde::Value a = serde::Value::array();
    for (char c : v) a.push(serde::Value::unsigned_(static_cast<unsigned char>(c)));
    return keep(std::move(a));
  }
  ErasedResult visit_none() override { return keep(serde::Value::null()); }
  ErasedResult visit_unit() override { return keep(serde::Value::null()); }
  ErasedResult visit_some(ErasedSource& inner) override { return capture(inner); }
  ErasedResult visit_newtype(ErasedSource& inner) override { return capture(inner); }
  ErasedResult visit_sequence(ErasedSeqCursor& seq) override {
    serde::Value a = serde::Value::array();
    for (;;) {
      auto e = entry([](ErasedSource& s) { return capture(s); });
      ErasedStep step = seq.next_element(e);
      if (!step) return keep(std::move(a));
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      a.push(std::move(std::get<ErasedAny>(*step)).take<serde::Value>(captured_fp()));
    }
  }
  ErasedResult visit_map(ErasedMapCursor& map) override {
    serde::Value o = serde::Value::object();
    for (;;) {
      auto k = entry([](ErasedSource& s) {
        KeyCapture r;
        return s.read_identifier(r);
      });
      ErasedStep step = map.next_key(k);
      if (!step) return keep(std::move(o));
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      CapturedKey key = std::move(std::get<ErasedAny>(*step)).take<CapturedKey>(captured_key_fp());
      if (key.is_type) key.member.key = std::string(kTypeKey);
      auto v = entry([](ErasedSource& s) { return capture(s); });
      ErasedResult r = map.next_value(v);
      if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
      key.member.value = std::move(std::get<ErasedAny>(r)).take<serde::Value>(captured_fp());
      o.members.push_back(std::move(key.member));
    }
  }
  ErasedResult visit_enum(ErasedEnumCursor& e) override {
    auto n = entry([](ErasedSource& s) {
      KeyCapture r;
      return s.read_identifier(r);
    });
    ErasedResult name = e.variant(n);
    if (auto* err = std::get_if<ErasedError>(&name)) return std::move(*err);
    CapturedKey key = std::move(std::get<ErasedAny>(name)).take<CapturedKey>(captured_key_fp());
    auto c = entry([](ErasedSource& s) { return capture(s); });
    ErasedResult body = e.content(c);
    if (auto* err = std::get_if<ErasedError>(&body)) return std::move(*err);
    key.member.value = std::move(std::get<ErasedAny>(body)).take<serde::Value>(captured_fp());
    serde::Value o = serde::Value::object();
    o.members.push_back(std::move(key.member));
    return keep(std::move(o));
  }
};

ErasedResult capture(ErasedSource& s) {
  Capture r;
  return s.read_any(r);
}

class StringValue final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "a string"; }
  ErasedResult visit_str(std::string_view v) override { return ErasedAny::make(std::string(v), captured_fp()); }
};

// Types whose own form is not a map travel under the key "value" (as the JSON writer
// writes them).
bool wrapped_form(const pb::Descriptor* d) {
  if (d->file()->package() != "google.protobuf") return false;
  return d->name() == "Timestamp" || d->name() == "Value" || d->name() == "ListValue";
}

class WrappedReader final : public ErasedVisitor {
 public:
  explicit WrappedReader(const pb::Descriptor* d) : d_(d) {}

 protected:
  void expecting(std::string& s) const override {
    s += "struct ";
    s += d_->name();
  }
  ErasedResult visit_map(ErasedMapCursor& map) override {
    static constexpr std::string_view kValue[] = {"value"};
    std::optional<ErasedAny> value;
    for (;;) {
      auto k = entry([](ErasedSource& s) {
        KeyCapture r;
        return s.read_identifier(r);
      });
      ErasedStep step = map.next_key(k);
      if (!step) break;
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      CapturedKey key = std::move(std::get<ErasedAny>(*step)).take<CapturedKey>(captured_key_fp());
      if (key.is_type || key.member.key != "value") {
        ErasedError e = ErasedError::unknown_variant(key.is_type ? kTypeKey : key.member.key, kValue);
        e.kind = ErasedError::Kind::UnknownField;
        return e;
      }
      if (value) return ErasedError::duplicate_field("value");
      auto v = entry([&](ErasedSource& s) { return erased::read_message_from(s, d_); });
      ErasedResult r = map.next_value(v);
      if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
      value = std::move(std::get<ErasedAny>(r));
    }
    if (!value) return ErasedError::missing_field("value");
    return std::move(*value);
  }

 private:
  const pb::Descriptor* d_;
};

// The tagged map: entries before "@type" are set aside as trees; with none, the message
// reads the rest of the same map, else a buffered map of every entry but "@type".
class PackedReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "a tagged MessageSerde object"; }
  ErasedResult visit_map(ErasedMapCursor& map) override {
    serde::Value buffered = serde::Value::object();
    for (;;) {
      auto k = entry([](ErasedSource& s) {
        KeyCapture r;
        return s.read_identifier(r);
      });
      ErasedStep step = map.next_key(k);
      if (!step) return ErasedError::missing_field(kTypeKey);
      if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
      CapturedKey key = std::move(std::get<ErasedAny>(*step)).take<CapturedKey>(captured_key_fp());
      if (key.is_type) break;
      auto v = entry([](ErasedSource& s) { return capture(s); });
      ErasedResult r = map.next_value(v);
      if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
      key.member.value = std::move(std::get<ErasedAny>(r)).take<serde::Value>(captured_fp());
      buffered.members.push_back(std::move(key.member));
    }
    auto url_entry = entry([](ErasedSource& s) {
      StringValue r;
      return s.read_string(r);
    });
    ErasedResult url_read = map.next_value(url_entry);
    if (auto* err = std::get_if<ErasedError>(&url_read)) return std::move(*err);
    const std::string url = std::move(std::get<ErasedAny>(url_read)).take<std::string>(captured_fp());

    const JsonReaderIndex& index = json_reader_index();
    auto it = index.by_name.find(url);
    if (it == index.by_name.end()) return ErasedError::unknown_variant(url, index.name_views);
    if (it->second == nullptr) {
      std::string quoted;
      serde::write_string(quoted, url);
      return ErasedError::custom("non-unique tag of MessageSerde: " + quoted);
    }
    const DecoderEntry& decoder = *it->second->decoder;
    const pb::Descriptor* d = decoder.plan->descriptor;

    std::unique_ptr<ErasedVisitor> reader;
    if (wrapped_form(d)) reader = std::make_unique<WrappedReader>(d);
    else reader = erased::message_reader(d);
    if (reader == nullptr) return ErasedError::custom("no engine form of " + d->full_name());

    ErasedResult read = ErasedError::custom("");
    if (buffered.members.empty()) {
      read = reader->on_map(map);
    } else {
      for (;;) {  // the rest of the map joins what was set aside
        auto k = entry([](ErasedSource& s) {
          KeyCapture r;
          return s.read_identifier(r);
        });
        ErasedStep step = map.next_key(k);
        if (!step) break;
        if (auto* err = std::get_if<ErasedError>(&*step)) return std::move(*err);
        CapturedKey key = std::move(std::get<ErasedAny>(*step)).take<CapturedKey>(captured_key_fp());
        if (key.is_type) key.member.key = std::string(kTypeKey);
        auto v = entry([](ErasedSource& s) { return capture(s); });
        ErasedResult r = map.next_value(v);
        if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
        key.member.value = std::move(std::get<ErasedAny>(r)).take<serde::Value>(captured_fp());
        buffered.members.push_back(std::move(key.member));
      }
      ValueTreeSource source(buffered);
      read = source.read_struct(d->name(), message_keys(d), *reader);
    }
    if (auto* err = std::get_if<ErasedError>(&read)) return std::move(*err);
    auto message = std::move(std::get<ErasedAny>(read)).take<std::unique_ptr<pb::Message>>(message_fingerprint(d));
    return ErasedAny::make(std::make_unique<MessageSerde>(decoder, std::move(message)), packed_fp());
  }
};

class AnyReader final : public ErasedVisitor {
 protected:
  void expecting(std::string& s) const override { s += "a tagged MessageSerde object"; }
  ErasedResult visit_map(ErasedMapCursor& map) override {
    PackedReader packed;
    ErasedResult r = packed.on_map(map);
    if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
    auto boxed = std::move(std::get<ErasedAny>(r)).take<std::unique_ptr<MessageSerde>>(packed_fp());
    auto bytes = boxed->encode_message();
    if (auto* e = std::get_if<WireEncodeError>(&bytes)) {
      return ErasedError::custom("Failed to encode message: " + e->text());
    }
    auto any = std::make_unique<pb::Any>();
    any->set_type_url(std::string(boxed->type_url()));
    any->set_value(std::move(std::get<std::string>(bytes)));
    return ErasedAny::make(std::unique_ptr<pb::Message>(std::move(any)), message_fingerprint(pb::Any::descriptor()));
  }
};

}  // namespace

namespace erased {
std::unique_ptr<ErasedVisitor> any_reader() { return std::make_unique<AnyReader>(); }
}  // namespace erased

PackedResult read_packed_message(ErasedSource& source) {
  PackedReader reader;
  ErasedResult r = source.read_struct("MessageSerde", {}, reader);
  if (auto* err = std::get_if<ErasedError>(&r)) return std::move(*err);
  return std::move(std::get<ErasedAny>(r)).take<std::unique_ptr<MessageSerde>>(packed_fp());
}

PackedResult read_packed_json(std::string_view text) {
  auto parsed = serde::parse_json(text);
  if (!parsed) return ErasedError::custom(serde::with_position(parsed.error(), text));
  ValueTreeSource source(*parsed);
  return read_packed_message(source);
}

}  // namespace zoral::protos
