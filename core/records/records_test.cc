#include <gtest/gtest.h>

#include "core/records/expirable.h"
#include "core/records/lazy_string.h"

namespace zoral::types {
namespace {

using serde::from_buffered;
using serde::from_json;
using serde::from_value_tree;
using serde::to_json;

template <class T>
void expect_round_trip(const T& v, std::string_view text) {
  EXPECT_EQ(to_json(v), text);
  auto a = from_json<T>(text);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(to_json(*a), text);
  auto b = from_value_tree<T>(serde::to_value(v));
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(to_json(*b), text);
  auto c = from_buffered<T>(*serde::parse_json(text));
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(to_json(*c), text);
}

TEST(Expirable, FormsRoundTrip) {
  expect_round_trip(Expirable<std::uint64_t>{5, Validity::infinite()}, R"([5,"Infinite"])");
  expect_round_trip(Expirable<bool>{true, Validity::finite_for({1699999700, 0}, {300, 0})},
                    R"([true,{"Finite":{"ttl":{"secs":300,"nanos":0},"until":{"secs_since_epoch":1700000000,"nanos_since_epoch":0}}}])");
  expect_round_trip(Expirable<std::optional<std::string>>{std::nullopt, Validity::infinite()}, R"([null,"Infinite"])");
  auto seq = from_json<Validity>(R"({"Finite":[{"secs":1,"nanos":2},[3,4]]})");
  ASSERT_TRUE(seq);
  EXPECT_EQ(seq->finite->until.nanos_since_epoch, 4u);
  EXPECT_TRUE(from_json<Validity>(R"({"Infinite":null})"));
}

TEST(Expirable, ErrorTexts) {
  struct Case { std::string_view input, error; };
  for (const Case& c : std::initializer_list<Case>{
           {R"([5])", "invalid length 1, expected tuple struct Expirable with 2 elements"},
           {R"([5,"Infinite",1])", "invalid length 3, expected 2 elements in sequence"},
           {R"({"value":5})", "invalid type: map, expected tuple struct Expirable"},
           {R"([5,"Never"])", "unknown variant `Never`, expected `Infinite` or `Finite`"},
           {R"([5,{"Finite":{"ttl":{"secs":1,"nanos":0}}}])", "missing field `until`"},
           {R"([5,{"Finite":[]}])", "invalid length 0, expected struct variant Validity::Finite with 2 elements"},
           {R"([5,{"Infinite":1}])", "invalid type: integer `1`, expected unit"},
           {R"([5,{"Infinite":{}}])", ""},  // buffered by value accepts an empty map
           {R"([5,{"Infinite":null,"Finite":null}])", "invalid value: map, expected map with a single key"},
           {R"([5,7])", "invalid type: integer `7`, expected string or map"},
       }) {
    auto r = from_buffered<Expirable<std::uint64_t>>(*serde::parse_json(c.input));
    EXPECT_EQ(r ? std::string() : r.error().message(), c.error) << c.input;
  }
  // JSON text reads enum shapes as the stream reader does
  auto t = from_json<Expirable<std::uint64_t>>(R"([5,7])");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "expected value at line 1 column 4");
  auto u = from_json<Expirable<std::uint64_t>>(R"([5,{"Infinite":{}}])");
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().message(), "invalid type: map, expected unit at line 1 column 15");
}

TEST(Expirable, IdentityIgnoresValidityAndExpiryIsStrict) {
  Expirable<std::string> a{"x", Validity::infinite()}, b{"x", Validity::finite_for({10, 0}, {5, 0})};
  EXPECT_TRUE(serde::equals(a, b));
  EXPECT_EQ(serde::hash_of(a, 3), serde::hash_of(b, 3));
  Validity v = Validity::finite_for({10, 0}, {5, 0});
  EXPECT_FALSE(v.expired({15, 0}));
  EXPECT_TRUE(v.expired({15, 1}));
  EXPECT_FALSE(Validity::infinite().expired({INT64_MAX, 0}));
}

TEST(LazyString, WrittenWithEveryKey) {
  LazyString s = LazyString::new_("Process has LD_PRELOAD environmental variable");
  expect_round_trip(s, R"({"value":"Process has LD_PRELOAD environmental variable","args":[],"kwargs":null,"children":null,"__type__":"LazyString"})");
  auto missing = from_json<LazyString>(R"({"value":"x"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `__type__` at line 1 column 13");
  EXPECT_EQ(serde::debug(s), R"(LazyString { value: Some("Process has LD_PRELOAD environmental variable"), args: Some([]), kwargs: None, children: None, type_: "LazyString" })");
}

TEST(Schema, DocumentOfExpiringValues) {
  serde::Value doc = serde::root_schema_for<Expirable<std::optional<std::string>>>();
  EXPECT_EQ(to_json(doc),
            R"({"$schema":"https://json-schema.org/draft/2019-09/schema","title":"Expirable_for_Nullable_String",)"
            R"("type":"array","items":[{"type":["string","null"]},{"$ref":"#/definitions/Validity"}],"maxItems":2,"minItems":2,)"
            R"("definitions":{"Duration":{"type":"object","required":["nanos","secs"],"properties":{)"
            R"("nanos":{"type":"integer","format":"uint32","minimum":0.0},"secs":{"type":"integer","format":"uint64","minimum":0.0}}},)"
            R"("SystemTime":{"type":"object","required":["nanos_since_epoch","secs_since_epoch"],"properties":{)"
            R"("nanos_since_epoch":{"type":"integer","format":"uint32","minimum":0.0},"secs_since_epoch":{"type":"integer","format":"uint64","minimum":0.0}}},)"
            R"("Validity":{"anyOf":[{"enum":["Infinite"]},{"type":"object","required":["Finite"],"properties":{"Finite":{)"
            R"("type":"object","required":["ttl","until"],"properties":{"ttl":{"$ref":"#/definitions/Duration"},"until":{"$ref":"#/definitions/SystemTime"}}}}}]}}})");
  serde::Value lazy = serde::root_schema_for<LazyString>();
  EXPECT_EQ(to_json(lazy),
            R"({"$schema":"https://json-schema.org/draft/2019-09/schema","title":"LazyString","type":"object","required":["__type__"],)"
            R"("properties":{"__type__":{"type":"string"},"args":{"type":["array","null"],"items":{"type":"string"}},)"
            R"("children":{"type":["array","null"],"items":{"$ref":"#/definitions/LazyString"}},)"
            R"("kwargs":{"type":["array","null"],"items":{"type":"string"}},"value":{"type":["string","null"]}},)"
            R"("definitions":{"LazyString":{"type":"object","required":["__type__"],"properties":{"__type__":{"type":"string"},)"
            R"("args":{"type":["array","null"],"items":{"type":"string"}},"children":{"type":["array","null"],"items":{"$ref":"#/definitions/LazyString"}},)"
            R"("kwargs":{"type":["array","null"],"items":{"type":"string"}},"value":{"type":["string","null"]}}}}})");
}

}  // namespace
}  // namespace zoral::types
