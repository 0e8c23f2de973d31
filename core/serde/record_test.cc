#include "core/serde/record_impl.h"

#include <gtest/gtest.h>

namespace zoral::serde {
namespace {

struct Inner {
  std::string name;
  std::uint32_t count = 0;
  static constexpr auto serde = ::zoral::serde::record<Inner>("Inner", "zoral::types",
      ::zoral::serde::field(&Inner::name, "name"), ::zoral::serde::field(&Inner::count, "count").defaulted());
};

// A record with every presence: required, optional, defaulted (left out while empty).
struct Probe {
  std::string id;
  std::optional<std::int64_t> uid;
  std::string event_id;
  bool flag = false;
  std::uint64_t big = 0;
  std::optional<Inner> inner;
  std::vector<std::string> tags;
  static constexpr auto serde = ::zoral::serde::record<Probe>("Probe", "zoral::types::events",
      ::zoral::serde::field(&Probe::id, "id").doc_("Identifier"),
      ::zoral::serde::field(&Probe::uid, "uid").omit_if_absent(),
      ::zoral::serde::field(&Probe::event_id, "event_id").defaulted().omit_if_empty(),
      ::zoral::serde::field(&Probe::flag, "flag").defaulted(),
      ::zoral::serde::field(&Probe::big, "big").defaulted().also("large"),
      ::zoral::serde::field(&Probe::inner, "inner"),
      ::zoral::serde::field(&Probe::tags, "tags").defaulted().hidden());
};

TEST(Record, WritesDeclarationOrderAndTreeSorted) {
  Probe p{"a", -1, "", true, 7, Inner{"n", 2}, {"x"}};
  EXPECT_EQ(to_json(p), R"({"id":"a","uid":-1,"flag":true,"big":7,"inner":{"name":"n","count":2},"tags":["x"]})");
  EXPECT_EQ(to_json(to_value(p)), R"({"big":7,"flag":true,"id":"a","inner":{"count":2,"name":"n"},"tags":["x"],"uid":-1})");
  Probe q;
  q.id = "b";
  EXPECT_EQ(to_json(q), R"({"id":"b","flag":false,"big":0,"inner":null,"tags":[]})");
}

TEST(Record, RoundTripsThroughEveryReader) {
  Probe p{"a", 5, "e", true, UINT64_MAX, Inner{"n", 2}, {"x", "y"}};
  std::string text = to_json(p);
  auto a = from_json<Probe>(text);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(to_json(*a), text);
  auto b = from_value_tree<Probe>(to_value(p));
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(to_json(*b), text);
  auto c = from_buffered<Probe>(*parse_json(text));
  ASSERT_TRUE(c);
  EXPECT_TRUE(equals(*c, p));
  EXPECT_EQ(hash_of(*c, 9), hash_of(p, 9));
  // sequence form in declaration order
  auto d = from_json<Probe>(R"(["a",5,"e",true,18446744073709551615,["n",2],["x","y"]])");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(to_json(*d), text);
  // alias and unknown keys
  auto e = from_json<Probe>(R"({"zz":{"deep":[1,{}]},"large":3,"id":"q","inner":null})");
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->big, 3u);
  EXPECT_FALSE(e->inner);
}

struct ErrCase {
  std::string_view input, json_text, value_tree, buffered;
};

TEST(Record, ErrorTextsOfEachReaderFamily) {
  for (const ErrCase& c : std::initializer_list<ErrCase>{
           {R"({"uid":1})", "missing field `id` at line 1 column 9", "missing field `id`", "missing field `id`"},
           {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14", "",
            "duplicate field `id`"},
           {R"({"id":"a","big":1,"large":2,"inner":null})", "duplicate field `big` at line 1 column 25",
            "duplicate field `big`", "duplicate field `big`"},
           {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7",
            "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a string"},
           {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10",
            "invalid type: null, expected a string", "invalid type: null, expected a string"},
           {R"({"id":"a","flag":1.5,"inner":null})",
            "invalid type: floating point `1.5`, expected a boolean at line 1 column 20",
            "invalid type: floating point `1.5`, expected a boolean",
            "invalid type: floating point `1.5`, expected a boolean"},
           {R"({"id":"a","uid":9223372036854775808,"inner":null})",
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 35",
            "invalid value: integer `9223372036854775808`, expected i64",
            "invalid value: integer `9223372036854775808`, expected i64"},
           {R"({"id":"a","big":-1,"inner":null})", "invalid value: integer `-1`, expected u64 at line 1 column 18",
            "invalid value: integer `-1`, expected u64", "invalid value: integer `-1`, expected u64"},
           {R"({"id":"a","inner":{"count":1}})", "missing field `name` at line 1 column 29", "missing field `name`",
            "missing field `name`"},
           {R"({"id":"a","inner":[]})", "invalid length 0, expected struct Inner with 2 elements at line 1 column 20",
            "invalid length 0, expected struct Inner with 2 elements",
            "invalid length 0, expected struct Inner with 2 elements"},
           {R"({"id":"a","inner":["n",1,2]})", "trailing characters at line 1 column 26",
            "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
           {R"({"id":"a","inner":"x"})", "invalid type: string \"x\", expected struct Inner at line 1 column 21",
            "invalid type: string \"x\", expected struct Inner", "invalid type: string \"x\", expected struct Inner"},
           {R"({"id":"a","tags":{}})", "invalid type: map, expected a sequence at line 1 column 17",
            "invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
           {R"(["a"])", "invalid length 1, expected struct Probe with 7 elements at line 1 column 5",
            "invalid length 1, expected struct Probe with 7 elements",
            "invalid length 1, expected struct Probe with 7 elements"},
           {R"(["a",null,"",false,0])", "invalid length 5, expected struct Probe with 7 elements at line 1 column 21",
            "invalid length 5, expected struct Probe with 7 elements",
            "invalid length 5, expected struct Probe with 7 elements"},
           {R"(true)", "invalid type: boolean `true`, expected struct Probe at line 1 column 4",
            "invalid type: boolean `true`, expected struct Probe", "invalid type: boolean `true`, expected struct Probe"},
       }) {
    auto a = from_json<Probe>(c.input);
    ASSERT_FALSE(a) << c.input;
    EXPECT_EQ(a.error().message(), c.json_text) << c.input;
    auto tree = parse_json(c.input);
    auto b = from_value_tree<Probe>(*tree);
    EXPECT_EQ(b ? std::string() : b.error().message(), c.value_tree) << c.input;
    auto d = from_buffered<Probe>(*tree);
    ASSERT_FALSE(d) << c.input;
    EXPECT_EQ(d.error().message(), c.buffered) << c.input;
  }
}

TEST(Record, SigmaViewAndLens) {
  using S = Sigma<Probe>;
  static_assert(sigma::SigmaTypeView<S> && sigma::SigmaTypeLens<S, Probe>);
  EXPECT_EQ(S::export_type(), (sigma::SigmaTypeDecl{std::string("zoral::types::events"), "Probe", false}));
  auto fields = S::export_fields();
  EXPECT_EQ(fields.size(), 6u);  // tags is not exported
  auto it = fields.find(sigma::SigmaField{"uid"});
  ASSERT_NE(it, fields.end());
  EXPECT_EQ(it->first.offset, 1u);
  EXPECT_TRUE(it->first.is_optional);
  EXPECT_EQ(it->second, sigma::primitive_decl("i64"));
  sigma::SigmaSchema schema;
  S::extend_schema(schema);
  std::size_t n = schema.size();
  S::extend_schema(schema);
  EXPECT_EQ(schema.size(), n);
  EXPECT_TRUE(schema.contains(Codec<Inner>::sigma_decl()));

  Probe p{"abc", std::nullopt, "", true, (1ull << 63), Inner{"n", 4294967295u}, {}};
  auto at = [&](std::initializer_list<std::size_t> path) {
    std::vector<std::size_t> v(path);
    return S::runtime_value_by_offsets(p, v);
  };
  EXPECT_TRUE(at({}).is_missing());
  EXPECT_EQ(at({0}).as_string().data(), p.id.data());  // borrowed, not copied
  EXPECT_TRUE(at({0, 0}).is_missing());
  EXPECT_TRUE(at({1}).is_missing());
  EXPECT_EQ(at({2}).kind(), sigma::RuntimeValue::Kind::String);
  EXPECT_TRUE(at({3}).as_bool());
  EXPECT_TRUE(at({4}).is_missing());  // u64 above the signed range
  p.big = INT64_MAX;
  EXPECT_EQ(at({4}).as_int(), INT64_MAX);
  EXPECT_TRUE(at({5}).is_missing());
  EXPECT_EQ(at({5, 1}).as_int(), 4294967295);
  EXPECT_TRUE(at({6}).is_missing());
}

TEST(Record, DebugSizeAndIdentity) {
  Probe p{"a", 1, "", false, 2, std::nullopt, {"t"}};
  EXPECT_EQ(debug(p), R"(Probe { id: "a", uid: Some(1), event_id: "", flag: false, big: 2, inner: None, tags: ["t"] })");
  EXPECT_GE(deep_size_of(p), sizeof(Probe) + sizeof(std::string));
  Probe q = p;
  q.tags[0] = "u";
  EXPECT_FALSE(equals(p, q));
}

// A reduced identity: only the fields marked, in their order.
struct Keyed {
  std::string event_id;
  std::string key;
  std::string value_name;
  static constexpr auto serde = ::zoral::serde::record<Keyed>("Keyed", "zoral::types",
      ::zoral::serde::field(&Keyed::event_id, "event_id"), ::zoral::serde::field(&Keyed::key, "key").ident(1),
      ::zoral::serde::field(&Keyed::value_name, "value_name").ident(2));
};

TEST(Record, ReducedIdentityIgnoresOtherFields) {
  Keyed a{"1", "k", "v"}, b{"2", "k", "v"}, c{"1", "kv", ""}, d{"1", "k", "v2"};
  EXPECT_TRUE(equals(a, b));
  EXPECT_EQ(hash_of(a), hash_of(b));
  EXPECT_NE(hash_of(a), hash_of(c));  // text units end with 0xFF
  EXPECT_FALSE(equals(a, d));
}

TEST(Record, SchemaOfARecord) {
  SchemaGenerator g;
  Value s = Codec<Probe>::schema(g);
  EXPECT_EQ(to_json(s),
            R"({"type":"object","required":["id"],"properties":{"big":{"default":0,"type":"integer","format":"uint64","minimum":0.0},)"
            R"("event_id":{"type":"string"},"flag":{"default":false,"type":"boolean"},)"
            R"("id":{"description":"Identifier","type":"string"},"inner":{"anyOf":[{"$ref":"#/definitions/Inner"},{"type":"null"}]},)"
            R"("tags":{"default":[],"type":"array","items":{"type":"string"}},"uid":{"type":["integer","null"],"format":"int64"}}})");
}

}  // namespace
}  // namespace zoral::serde

namespace zoral::serde {
namespace {

// Codec selection does not depend on declaration order: a type that inherits
// a described base is not coded as its base, and a type naming its own codec
// gets exactly that one.
struct GuardBase {
  int x = 0;
  static constexpr auto serde = record<GuardBase>("GuardBase", "zoral::test", field(&GuardBase::x, "x"));
};
struct GuardDerived : GuardBase {};
struct GuardOwnCodec;
struct GuardOwn : GuardBase {
  using serde_codec = GuardOwnCodec;
};
struct GuardOwnCodec : DelegatingCodec<GuardBase> {
  static constexpr std::string_view kName = "GuardOwn";
  static void write(const GuardOwn&, std::string& out) { out += "\"own\""; }
  static bool read(const Value&, GuardOwn&, Ctx&) { return true; }
};
static_assert(Described<GuardBase>);
static_assert(!Described<GuardDerived>);
static_assert(!Described<GuardOwn>);

TEST(CodecSelection, FollowsTheTypeNotTheOrder) {
  GuardOwn own;
  EXPECT_EQ(to_json(own), "\"own\"");
  EXPECT_EQ(to_json(GuardBase{}), R"({"x":0})");
}

}  // namespace
}  // namespace zoral::serde
