#include "protos/json_registry.h"

#include <algorithm>
#include <deque>

#include "core/serde/json.h"
#include "protos/engine_profile.h"
#include "protos/json_form.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;

std::atomic<JsonReaderEntry*> g_head{nullptr};
std::atomic<const JsonReaderIndex*> g_index{nullptr};

// Types whose own JSON form is not an object travel under the member "value".
bool wrapped_form(const pb::Descriptor* d) {
  if (d->file()->package() != "google.protobuf") return false;
  return d->name() == "Timestamp" || d->name() == "Value" || d->name() == "ListValue";
}

bool read_generic(const JsonReaderEntry& entry, const serde::Value& members, std::unique_ptr<MessageSerde>& out,
                  serde::Ctx& ctx) {
  std::unique_ptr<pb::Message> message(entry.decoder->plan->prototype->New());
  const serde::Value* body = &members;
  if (wrapped_form(entry.decoder->plan->descriptor)) {
    static constexpr std::string_view kValue[] = {"value"};
    body = nullptr;
    for (const serde::Member& m : members.members) {
      if (m.key != "value") return ctx.unknown_field(m.key, kValue, 1, m);
      if (body != nullptr) return ctx.duplicate_field("value", m);
      body = &m.value;
    }
    if (body == nullptr) return ctx.missing_field("value", members);
  }
  if (!read_json(*body, *message, ctx)) return false;
  out = std::make_unique<MessageSerde>(*entry.decoder, std::move(message));
  return true;
}

struct EngineJsonEntries {
  std::deque<JsonReaderEntry> entries;
  EngineJsonEntries() {
    for (const pb::Descriptor* d : planned_descriptors()) {
      const DecoderEntry* decoder = entry_for(d);
      if (decoder == nullptr) continue;
      JsonReaderEntry& e = entries.emplace_back();
      e.name = decoder->type_url;
      e.decoder = decoder;
      e.read = &read_generic;
      register_json_reader(&e);
    }
  }
};

const EngineJsonEntries& engine_json_entries() {
  static const EngineJsonEntries entries;
  return entries;
}

}  // namespace

void register_json_reader(JsonReaderEntry* entry) {
  JsonReaderEntry* head = g_head.load(std::memory_order_acquire);
  do {
    entry->next = head;
  } while (!g_head.compare_exchange_weak(head, entry, std::memory_order_release, std::memory_order_acquire));
}

const JsonReaderEntry* json_reader_registry_head() {
  engine_json_entries();
  return g_head.load(std::memory_order_acquire);
}

JsonReaderIndex build_json_reader_index(const JsonReaderEntry* head) {
  JsonReaderIndex index;
  for (const JsonReaderEntry* e = head; e != nullptr; e = e->next) {
    auto [it, added] = index.by_name.emplace(e->name, e);
    if (!added) it->second = nullptr;
    index.names.push_back(e->name);
  }
  std::sort(index.names.begin(), index.names.end());
  index.name_views.assign(index.names.begin(), index.names.end());
  return index;
}

const JsonReaderIndex& json_reader_index() {
  if (const JsonReaderIndex* index = g_index.load(std::memory_order_acquire)) return *index;
  auto built = std::make_unique<JsonReaderIndex>(build_json_reader_index(json_reader_registry_head()));
  const JsonReaderIndex* expected = nullptr;
  if (g_index.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel)) return *built.release();
  return *expected;  // another thread installed its index first
}

const JsonReaderEntry* find_json_reader(const JsonReaderIndex& index, const serde::Value& name, serde::Ctx& ctx) {
  if (name.kind != serde::Kind::String) {
    ctx.invalid_type(name, "a string");
    return nullptr;
  }
  auto it = index.by_name.find(name.s);
  if (it == index.by_name.end()) {
    ctx.unknown_variant(name.s, index.name_views.data(), index.name_views.size(), name);
    return nullptr;
  }
  if (it->second == nullptr) {
    std::string quoted;
    serde::write_string(quoted, name.s);
    ctx.fail("non-unique tag of MessageSerde: " + quoted, name.end);
    return nullptr;
  }
  return it->second;
}

void write_boxed_json(const MessageSerde& message, std::string& out) {
  std::string own;
  write_json(message.message(), own);
  out += "{\"@type\":";
  serde::write_string(out, message.registry_name());
  if (wrapped_form(message.message().GetDescriptor())) {
    out += ",\"value\":";
    out += own;
    out += '}';
  } else if (own.size() > 2) {
    out += ',';
    out.append(own, 1, std::string::npos);  // the message's own members and its closing brace
  } else {
    out += '}';
  }
}

bool read_boxed_json(const JsonReaderIndex& index, const serde::Value& value, std::unique_ptr<MessageSerde>& out,
                     serde::Ctx& ctx) {
  if (value.kind != serde::Kind::Object) return ctx.invalid_type(value, "a tagged MessageSerde object");
  const auto& members = value.members;
  std::size_t tag = 0;
  while (tag < members.size() && !(members[tag].key_is_text() && members[tag].key == "@type")) ++tag;
  if (tag == members.size()) return ctx.missing_field("@type", value);
  const JsonReaderEntry* entry = find_json_reader(index, members[tag].value, ctx);
  if (entry == nullptr) return false;
  serde::Value rest = serde::Value::object();
  rest.begin = value.begin;
  rest.end = value.end;
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (k != tag) rest.members.push_back(members[k]);
  }
  // With the tag first, the message reads on in the same input. Entries before the tag
  // had to be set aside as buffered content, and the message is read from that, as
  // buffered content is read; its refusal comes back as the whole value's.
  if (tag == 0) return entry->read(*entry, rest, out, ctx);
  serde::Ctx buffered(serde::Policy::packed());
  if (entry->read(*entry, rest, out, buffered)) return true;
  return ctx.fail(buffered.error.message(), value.end);
}

bool read_boxed_json(const serde::Value& value, std::unique_ptr<MessageSerde>& out, serde::Ctx& ctx) {
  return read_boxed_json(json_reader_index(), value, out, ctx);
}

}  // namespace zoral::protos
