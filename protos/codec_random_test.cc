// Randomised checks of the codec against libprotobuf on the same generated classes.
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <google/protobuf/util/message_differencer.h>

#include "protos/codec_test_util.h"
#include "protos/message_codec.h"
#include "protos/type_registry.h"
#include "qor/xdr/zoral/requests.pb.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;
using pb::util::MessageDifferencer;
using testing::hex;

class Filler {
 public:
  explicit Filler(uint32_t seed) : rng_(seed) {}

  // Fills fields at random, masked ones included (they are the agent's schema too).
  void fill(pb::Message& m, int depth) {
    const pb::Descriptor* d = m.GetDescriptor();
    const pb::Reflection* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const pb::FieldDescriptor* f = d->field(i);
      if (!chance(f->real_containing_oneof() ? 4 : 2)) continue;
      if (f->is_repeated()) {
        const int n = static_cast<int>(pick(4));
        for (int k = 0; k < n; ++k) add(m, r, f, depth);
      } else {
        set(m, r, f, depth);
      }
    }
  }

 private:
  bool chance(uint32_t one_in) { return pick(one_in) == 0; }
  uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }

  uint64_t number() {
    switch (pick(5)) {
      case 0: return 0;
      case 1: return pick(128);
      case 2: return ~pick(1000);  // negative as signed
      case 3: return pick(1ull << 32);
      default: return rng_();
    }
  }

  std::string text() {
    static const char* pieces[] = {"a", "/usr/bin/", "é", "€", "𝄞", " ", "", "x=y", "\n"};
    std::string out;
    const int n = static_cast<int>(pick(6));
    for (int i = 0; i < n; ++i) out += pieces[pick(9)];
    return out;
  }

  std::string bytes() {
    std::string out(pick(8), '\0');
    for (char& c : out) c = static_cast<char>(pick(256));
    return out;
  }

  void set(pb::Message& m, const pb::Reflection* r, const pb::FieldDescriptor* f, int depth) {
    using F = pb::FieldDescriptor;
    switch (f->cpp_type()) {
      case F::CPPTYPE_INT32: r->SetInt32(&m, f, static_cast<int32_t>(number())); break;
      case F::CPPTYPE_INT64: r->SetInt64(&m, f, static_cast<int64_t>(number())); break;
      case F::CPPTYPE_UINT32: r->SetUInt32(&m, f, static_cast<uint32_t>(number())); break;
      case F::CPPTYPE_UINT64: r->SetUInt64(&m, f, number()); break;
      case F::CPPTYPE_BOOL: r->SetBool(&m, f, chance(2)); break;
      case F::CPPTYPE_ENUM: r->SetEnumValue(&m, f, static_cast<int32_t>(number() % 7) - 1); break;
      case F::CPPTYPE_DOUBLE: r->SetDouble(&m, f, static_cast<double>(pick(100)) / 4); break;
      case F::CPPTYPE_FLOAT: r->SetFloat(&m, f, static_cast<float>(pick(100)) / 4); break;
      case F::CPPTYPE_STRING:
        r->SetString(&m, f, f->type() == F::TYPE_STRING ? text() : bytes());
        break;
      case F::CPPTYPE_MESSAGE:
        if (depth > 0) {
          fill(*r->MutableMessage(&m, f), depth - 1);
        } else if (chance(2)) {
          r->MutableMessage(&m, f);
        }
        break;
    }
  }

  void add(pb::Message& m, const pb::Reflection* r, const pb::FieldDescriptor* f, int depth) {
    using F = pb::FieldDescriptor;
    switch (f->cpp_type()) {
      case F::CPPTYPE_STRING: r->AddString(&m, f, f->type() == F::TYPE_STRING ? text() : bytes()); break;
      case F::CPPTYPE_MESSAGE:
        if (f->is_map()) {
          // Keys unique so the libprotobuf map and the entry list agree.
          pb::Message* e = r->AddMessage(&m, f);
          e->GetReflection()->SetString(e, f->message_type()->map_key(), "k" + std::to_string(r->FieldSize(m, f)));
          if (depth > 0) fill(*e->GetReflection()->MutableMessage(e, f->message_type()->map_value()), depth - 1);
        } else if (depth > 0) {
          fill(*r->AddMessage(&m, f), depth - 1);
        }
        break;
      case F::CPPTYPE_INT32: r->AddInt32(&m, f, static_cast<int32_t>(number())); break;
      case F::CPPTYPE_INT64: r->AddInt64(&m, f, static_cast<int64_t>(number())); break;
      case F::CPPTYPE_UINT32: r->AddUInt32(&m, f, static_cast<uint32_t>(number())); break;
      case F::CPPTYPE_UINT64: r->AddUInt64(&m, f, number()); break;
      case F::CPPTYPE_BOOL: r->AddBool(&m, f, chance(2)); break;
      case F::CPPTYPE_ENUM: r->AddEnumValue(&m, f, static_cast<int32_t>(number() % 5)); break;
      case F::CPPTYPE_DOUBLE: r->AddDouble(&m, f, 1.5); break;
      case F::CPPTYPE_FLOAT: r->AddFloat(&m, f, 1.5f); break;
    }
  }

  std::mt19937_64 rng_;
};

// Whether the engine's write order can differ from ascending numbers somewhere below this
// type (a oneof whose set member comes after a plain field), or a map is reachable.
bool order_may_differ(const MessagePlan& plan, std::set<const MessagePlan*>& seen) {
  if (!seen.insert(&plan).second) return false;
  for (const auto& fp : plan.fields) {
    if (fp.map) return true;
    if (fp.in_oneof) {
      for (const auto& other : plan.fields) {
        if (!other.in_oneof && other.number < fp.number &&
            other.number > plan.plan_of(fp.field->real_containing_oneof()->field(0))->number) {
          return true;
        }
      }
    }
    if (fp.nested && order_may_differ(*fp.nested, seen)) return true;
  }
  return false;
}

TEST(CodecRandom, RoundTripsEveryRegisteredTypeAndMatchesLibprotobufSizes) {
  Filler filler(20240601);
  int compared_bytes = 0;
  for (const DecoderEntry* e = decoder_registry_head(); e != nullptr; e = e->next) {
    std::set<const MessagePlan*> seen;
    const bool libprotobuf_order = !order_may_differ(*e->plan, seen);
    for (int round = 0; round < 40; ++round) {
      std::unique_ptr<pb::Message> original(e->plan->prototype->New());
      filler.fill(*original, 4);
      strip_to_engine_form(*original);

      const std::string bytes = encode_to_vector(*original);
      ASSERT_EQ(encoded_len(*original), bytes.size()) << e->type_url;

      std::unique_ptr<pb::Message> decoded(e->plan->prototype->New());
      auto s = merge_from_bytes(*decoded, bytes);
      ASSERT_TRUE(s.ok()) << e->type_url << ": " << s.error().text();
      ASSERT_TRUE(MessageDifferencer::Equals(*decoded, *original))
          << e->type_url << "\n" << original->ShortDebugString() << "\n" << decoded->ShortDebugString();

      if (libprotobuf_order) {
        EXPECT_EQ(bytes.size(), original->ByteSizeLong()) << e->type_url;
        EXPECT_EQ(hex(bytes), hex(original->SerializeAsString())) << e->type_url;
        ++compared_bytes;
      }
      // libprotobuf reads the engine's bytes back to the same message in every case.
      std::unique_ptr<pb::Message> theirs(e->plan->prototype->New());
      ASSERT_TRUE(theirs->ParseFromString(bytes)) << e->type_url;
      EXPECT_TRUE(MessageDifferencer::Equals(*theirs, *original)) << e->type_url;
    }
  }
  EXPECT_GT(compared_bytes, 4000);
}

// Random damage: flipped bytes, cuts, and unknown fields spliced in at field boundaries.
std::string damage(std::string bytes, std::mt19937_64& rng) {
  auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
  switch (pick(5)) {
    case 0:
      if (!bytes.empty()) bytes[pick(bytes.size())] ^= static_cast<char>(1 << pick(8));
      break;
    case 1:
      if (!bytes.empty()) bytes.resize(pick(bytes.size()));
      break;
    case 2: {
      static const char* unknown[] = {"\xF8\x06\x05", "\xFA\x06\x02hi", "\xFD\x06\x01\x02\x03\x04",
                                      "\xFB\x06\x08\x01\xFC\x06", "\x12\x00"};
      bytes.insert(bytes.size(), unknown[pick(5)]);
      break;
    }
    case 3:
      if (!bytes.empty()) bytes.insert(pick(bytes.size()), 1, static_cast<char>(pick(256)));
      break;
    default: break;
  }
  return bytes;
}

TEST(CodecRandom, ProcessEventRequestDecodesLikeLibprotobufWhenBothAccept) {
  Filler filler(7);
  std::mt19937_64 rng(11);
  int both = 0, only_engine = 0, only_libprotobuf = 0;
  pb::LogSilencer quiet;  // libprotobuf logs every invalid text it refuses
  for (int round = 0; round < 6000; ++round) {
    qor::xdr::zoral::ProcessEventRequest request;
    filler.fill(request, 7);
    const std::string bytes = damage(request.SerializeAsString(), rng);

    qor::xdr::zoral::ProcessEventRequest engine;
    const bool engine_ok = merge_from_bytes(engine, bytes).ok();
    qor::xdr::zoral::ProcessEventRequest theirs;
    const bool theirs_ok = theirs.ParseFromString(bytes);
    if (engine_ok && theirs_ok) {
      ++both;
      strip_to_engine_form(theirs);
      ASSERT_TRUE(MessageDifferencer::Equals(engine, theirs))
          << hex(bytes) << "\nengine: " << engine.ShortDebugString() << "\ntheirs: " << theirs.ShortDebugString();
    } else if (engine_ok) {
      ++only_engine;
    } else if (theirs_ok) {
      ++only_libprotobuf;  // e.g. a known field with the wrong wire type, which libprotobuf keeps as unknown
    }
  }
  EXPECT_GT(both, 3000);
  std::cout << "both accept " << both << ", engine only " << only_engine << ", libprotobuf only "
            << only_libprotobuf << "\n";
}

TEST(CodecRandom, ProcessEventRequestTableAgreesWithLibprotobuf) {
  using testing::nest;
  using testing::unhex;
  const std::vector<std::string> inputs = {
      "",
      nest(2, unhex("0A 01 61")),                                        // the agent's list only
      nest(1, unhex("0A 01 61")) + nest(2, unhex("0A 01 62")),           // both
      nest(1, nest(6, nest(3005, ""))),                                  // an ETW member
      nest(1, nest(6, nest(104, nest(1, unhex("0A 01 61"))))) + nest(1, nest(6, nest(104, unhex("12 01 61")))),
      nest(1, nest(6, nest(104, ""))) + nest(1, nest(6, nest(105, unhex("08 01")))),  // variant replaced
      nest(1, nest(2, unhex("0A 01 68 F8 06 01"))) + nest(1, nest(2, unhex("12 01 6D"))),  // host merge, unknown
      nest(1, unhex("28 FF FF FF FF FF FF FF FF FF 01 52 00 3A 00")),
  };
  for (const std::string& bytes : inputs) {
    qor::xdr::zoral::ProcessEventRequest engine, theirs;
    auto s = merge_from_bytes(engine, bytes);
    ASSERT_TRUE(s.ok()) << hex(bytes) << ": " << s.error().text();
    ASSERT_TRUE(theirs.ParseFromString(bytes)) << hex(bytes);
    strip_to_engine_form(theirs);
    EXPECT_TRUE(MessageDifferencer::Equals(engine, theirs))
        << hex(bytes) << "\nengine: " << engine.ShortDebugString() << "\ntheirs: " << theirs.ShortDebugString();
  }
}

}  // namespace
}  // namespace zoral::protos
