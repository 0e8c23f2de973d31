#include "core/serde/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zoral::serde {
namespace {

TEST(Json, SyntaxErrorsCarryTheirPosition) {
  struct Case { std::string_view input, error; };
  for (const Case& c : std::initializer_list<Case>{
           {"", "EOF while parsing a value at line 1 column 0"},
           {"  ", "EOF while parsing a value at line 1 column 2"},
           {"[1,]", "trailing comma at line 1 column 4"},
           {"{\"a\":1,}", "trailing comma at line 1 column 8"},
           {"{1:2}", "key must be a string at line 1 column 2"},
           {"{\"a\" 1}", "expected `:` at line 1 column 6"},
           {"[1 2]", "expected `,` or `]` at line 1 column 4"},
           {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
           {"[1", "EOF while parsing a list at line 1 column 2"},
           {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
           {"\"abc", "EOF while parsing a string at line 1 column 4"},
           {"tru", "EOF while parsing a value at line 1 column 3"},
           {"trux", "expected ident at line 1 column 4"},
           {"x", "expected value at line 1 column 1"},
           {"01", "invalid number at line 1 column 2"},
           {"1 2", "trailing characters at line 1 column 3"},
           {"\"\\q\"", "invalid escape at line 1 column 3"},
           {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
           {"[\n1,\n]", "trailing comma at line 3 column 1"},
           {"1e999", "number out of range at line 1 column 5"},
       }) {
    auto r = parse_json(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(with_position(r.error(), c.input), c.error) << c.input;
  }
}

TEST(Json, NestingStopsAt127Levels) {
  std::string ok(127, '['), bad(128, '[');
  ok += std::string(127, ']');
  bad += std::string(128, ']');
  EXPECT_TRUE(parse_json(ok));
  auto r = parse_json(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(with_position(r.error(), bad), "recursion limit exceeded at line 1 column 128");
}

TEST(Json, KeepsRepeatedKeysInOrderAndNumberKinds) {
  auto r = parse_json(R"({"b":1,"a":-2,"b":1.5,"c":-0,"d":18446744073709551615})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->members.size(), 5u);
  EXPECT_EQ(r->members[2].key, "b");
  EXPECT_EQ(r->members[1].value.kind, Kind::I64);
  EXPECT_EQ(r->members[2].value.kind, Kind::F64);
  EXPECT_EQ(r->members[3].value.kind, Kind::F64);  // -0 is a float
  EXPECT_EQ(r->members[4].value.u, UINT64_MAX);
  Value tree = *r;
  to_value_tree(tree);
  EXPECT_EQ(to_json(tree), R"({"a":-2,"b":1.5,"c":-0.0,"d":18446744073709551615})");
}

TEST(Json, WritesStringsCompactly) {
  std::string out;
  write_string(out, std::string("q\"b\\\b\f\n\r\t\x01\x1f \xc3\xa9", 14));
  EXPECT_EQ(out, "\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f \xc3\xa9\"");
  EXPECT_EQ(float_text(1.0, false), "1");
  EXPECT_EQ(float_text(1.0, true), "1.0");
  EXPECT_EQ(float_text(1e-7, false), "0.0000001");
}

TEST(Json, WritesFloatsInTheEngineForm) {
  struct Case { std::string_view name; double v; std::string_view want; };
  for (const Case& c : std::initializer_list<Case>{
           {"zero", 0.0, "0.0"},
           {"negative zero", -0.0, "-0.0"},
           {"whole", 1.0, "1.0"},
           {"fraction", 0.1, "0.1"},
           {"quarter", 0.25, "0.25"},
           {"negative", -2.5, "-2.5"},
           {"large whole in plain range", 1e15, "1000000000000000.0"},
           {"large whole as integer", 123456789012.0, "123456789012.0"},
           {"first exponent form", 1e16, "1e16"},
           {"large", 1e20, "1e20"},
           {"huge with digits", 1.5e300, "1.5e300"},
           {"largest", 1.7976931348623157e308, "1.7976931348623157e308"},
           {"small plain", 0.0001, "0.0001"},
           {"smallest plain", 0.00001, "0.00001"},
           {"first small exponent", 0.000001, "1e-6"},
           {"small", 1e-7, "1e-7"},
           {"small with digits", -1.25e-10, "-1.25e-10"},
           {"subnormal", 5e-324, "5e-324"},
           {"not a number", NAN, "null"},
           {"infinity", INFINITY, "null"},
           {"negative infinity", -INFINITY, "null"},
       }) {
    std::string out;
    write_f64(out, c.v);
    EXPECT_EQ(out, c.want) << c.name;
    if (std::isfinite(c.v)) {
      auto back = parse_json(out);
      ASSERT_TRUE(back) << c.name;
      EXPECT_EQ(back->f, c.v) << c.name << " reads back";
    }
  }
}

TEST(Json, WritesSinglePrecisionFloatsWithTheirOwnShortestDigits) {
  struct Case { std::string_view name; float v; std::string_view want; };
  for (const Case& c : std::initializer_list<Case>{
           {"zero", 0.0F, "0.0"},
           {"whole", 1.0F, "1.0"},
           {"tenth", 0.3F, "0.3"},
           {"third", 1.0F / 3.0F, "0.33333334"},
           {"sum of 84 as a score", 84.0F * 3.0F / 5.0F, "50.4"},
           {"three fifths", 1.2F, "1.2"},
           {"negative whole", -3.0F, "-3.0"},
           {"large whole in plain range", 1e12F, "1000000000000.0"},
           {"first exponent form", 1e13F, "1e13"},
           {"large", 1e20F, "1e20"},
           {"largest", 3.4028235e38F, "3.4028235e38"},
           {"smallest plain", 0.000001F, "0.000001"},
           {"small", 1e-7F, "1e-7"},
           {"small with digits", 2.5e-8F, "2.5e-8"},
           {"not a number", NAN, "null"},
           {"infinity", INFINITY, "null"},
       }) {
    std::string out;
    write_f32(out, c.v);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

}  // namespace
}  // namespace zoral::serde
