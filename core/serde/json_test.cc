#include "core/serde/json.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zoral::serde
