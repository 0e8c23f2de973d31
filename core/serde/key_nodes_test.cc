// Map keys that are not text: they occur only in buffered content built from
// sources other than JSON, where integers name positions and variants.
#include <gtest/gtest.h>

#include <unordered_map>

#include "core/serde/collections.h"
#include "core/serde/enums_impl.h"
#include "core/serde/record_impl.h"

namespace zoral::serde {
namespace {

struct Pair {
  std::string a;
  std::string b;
  static constexpr auto serde = ::zoral::serde::record<Pair>("Pair", "zoral::types",
      ::zoral::serde::field(&Pair::a, "a"), ::zoral::serde::field(&Pair::b, "b").defaulted());
};

struct LevelTag {
  static constexpr std::string_view kName = "Level", kNamespace = "zoral::types";
};
using Level = Tagged<LevelTag, Unit<"low">, Case<"named", std::string>, Unit<"high">>;

struct Tables {
  std::unordered_map<std::uint64_t, std::string> by_id;
  std::unordered_map<std::string, std::uint64_t> by_name;
  static constexpr auto serde = ::zoral::serde::record<Tables>("Tables", "zoral::types",
      ::zoral::serde::field(&Tables::by_id, "by_id").defaulted(),
      ::zoral::serde::field(&Tables::by_name, "by_name").defaulted());
};

Member key(KeyKind kind, std::uint64_t n, Value v) {
  Member m;
  m.key_kind = kind;
  m.key_number = n;
  m.value = std::move(v);
  return m;
}
Member text(std::string k, Value v) {
  Member m;
  m.key = std::move(k);
  m.value = std::move(v);
  return m;
}
Value map(std::vector<Member> members) {
  Value v = Value::object();
  v.members = std::move(members);
  return v;
}

template <class T>
std::string outcome(const Value& content) {
  auto r = from_buffered<T>(content);
  return r ? "ok " + to_json(*r) : r.error().message();
}

TEST(KeyNodes, IntegerKeysNamePositions) {
  struct Case { std::string_view name; Value input; std::string_view result; };
  const Value x = Value::string("x"), y = Value::string("y");
  for (const Case& c : std::initializer_list<Case>{
           {"u64 0 is the first field", map({key(KeyKind::U64, 0, x)}), R"(ok {"a":"x","b":""})"},
           {"u8 1 is the second field", map({text("a", x), key(KeyKind::U8, 1, y)}), R"(ok {"a":"x","b":"y"})"},
           {"a position past the end is ignored", map({text("a", x), key(KeyKind::U64, 2, Value::boolean(true))}),
            R"(ok {"a":"x","b":""})"},
           {"position and name of one field are a duplicate", map({key(KeyKind::U64, 0, x), text("a", y)}),
            "duplicate field `a`"},
           {"u32 keys are not positions", map({key(KeyKind::U32, 7, x)}), "invalid type: integer `7`, expected field identifier"},
           {"signed keys are not positions", map({key(KeyKind::I64, 7, x)}), "invalid type: integer `7`, expected field identifier"},
           {"boolean keys are not positions", map({key(KeyKind::Bool, 1, x)}),
            "invalid type: boolean `true`, expected field identifier"},
           {"byte keys compare like text", map({[&] { Member m = text("a", x); m.key_kind = KeyKind::Bytes; return m; }()}),
            R"(ok {"a":"x","b":""})"},
       }) {
    EXPECT_EQ(outcome<Pair>(c.input), c.result) << c.name;
  }
}

TEST(KeyNodes, IntegerKeysNameVariants) {
  struct Case { std::string_view name; Value input; std::string_view result; };
  for (const Case& c : std::initializer_list<Case>{
           {"index 0 with null", map({key(KeyKind::U64, 0, Value::null())}), R"(ok "low")"},
           {"index 1 with a body", map({key(KeyKind::U8, 1, Value::string("n"))}), R"(ok {"named":"n"})"},
           {"index at the count", map({key(KeyKind::U64, 3, Value::null())}),
            "invalid value: integer `3`, expected variant index 0 <= i < 3"},
           {"signed index", map({key(KeyKind::I64, 0, Value::null())}), "invalid type: integer `0`, expected variant identifier"},
       }) {
    EXPECT_EQ(outcome<Level>(c.input), c.result) << c.name;
  }
}

TEST(KeyNodes, IntegerNodesAsTableKeys) {
  struct Case { std::string_view name; Value input; std::string_view result; };
  auto by_id = [](Member m) { return map({text("by_id", map({std::move(m)}))}); };
  auto by_name = [](Member m) { return map({text("by_name", map({std::move(m)}))}); };
  for (const Case& c : std::initializer_list<Case>{
           {"u64 node", by_id(key(KeyKind::U64, 17, Value::string("a"))), R"(ok {"by_id":{"17":"a"},"by_name":{}})"},
           {"u8 node", by_id(key(KeyKind::U8, 3, Value::string("a"))), R"(ok {"by_id":{"3":"a"},"by_name":{}})"},
           {"negative node", by_id(key(KeyKind::I64, static_cast<std::uint64_t>(-1), Value::string("a"))),
            "invalid value: integer `-1`, expected u64"},
           {"boolean node", by_id(key(KeyKind::Bool, 1, Value::string("a"))), "invalid type: boolean `true`, expected u64"},
           {"integer node for a text key", by_name(key(KeyKind::U64, 5, Value::unsigned_(1))),
            "invalid type: integer `5`, expected a string"},
       }) {
    EXPECT_EQ(outcome<Tables>(c.input), c.result) << c.name;
  }
}

}  // namespace
}  // namespace zoral::serde
