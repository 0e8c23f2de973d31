#include "meta-lang/document/yaml_reader.h"

#include <gtest/gtest.h>

#include "meta-lang/document/rule_document.h"

namespace zoral::sigma {
namespace {

std::string error_of(std::string_view text) {
  auto r = read_rule_document(text);
  return r ? std::string("<read>") : r.error().message;
}

// A rule with one key replaced or added.
std::string rule_with(std::string_view extra) {
  return "title: t\nlogsource:\n  product: linux\ndetection:\n  condition: sel\n" + std::string(extra);
}

std::vector<std::string> tags_of(std::string_view value) {
  auto r = read_rule_document(rule_with("tags: " + std::string(value) + "\n"));
  if (!r) return {"error: " + r.error().message};
  return r->tags.value_or(std::vector<std::string>{"<absent>"});
}

TEST(YamlReading, DirectTextsKeepWhatIsWritten) {
  struct Case {
    std::string_view title;
    std::string_view text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"0x1F", "0x1F"},
           {"true", "true"},
           {"~", "~"},
           {"123", "123"},
           {"'quoted: yes'", "quoted: yes"},
           {"!!str tagged", "tagged"},
           {"\"\"", ""},
       }) {
    auto r = read_rule_document("title: " + std::string(c.title) + "\nlogsource: {product: linux}\ndetection: {condition: x}\n");
    ASSERT_TRUE(r) << c.title << ": " << r.error().message;
    EXPECT_EQ(r->title, c.text) << c.title;
  }
  auto empty = read_rule_document("title:\nlogsource: {product: linux}\ndetection: {condition: x}\n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->title, "");
}

TEST(YamlReading, StringListElements) {
  struct Case {
    std::string_view value;
    std::vector<std::string> read;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"word", {"word"}},
           {"[word, true, 12]", {"word", "true", "12"}},
           {"[0x1F, 0755, 0o17, 0b101, -0x10, +5]", {"31", "0755", "15", "5", "-16", "5"}},
           {"[0x-1, 00, 1_000]", {"0x-1", "00", "1_000"}},
           {"18446744073709551615", {"18446744073709551615"}},
           {"-9223372036854775808", {"-9223372036854775808"}},
           {"'1.5'", {"1.5"}},
           {"[yes, no, on, 'null']", {"yes", "no", "on", "null"}},
           {"[!!int '7', !!bool True]", {"7", "true"}},
           {"null", {"<absent>"}},
           {"", {"<absent>"}},
           {"[1.5]", {"error: tags[0]: invalid type: floating point `1.5`, expected a string at line 6 column 8"}},
           {"[a, ~]", {"error: tags[1]: invalid type: unit value, expected a string at line 6 column 11"}},
           {"[.inf]", {"error: tags[0]: invalid type: floating point `inf`, expected a string at line 6 column 8"}},
           {"[1e3]", {"error: tags[0]: invalid type: floating point `1000.0`, expected a string at line 6 column 8"}},
           {"[[a]]", {"error: tags[0]: invalid type: sequence, expected a string at line 6 column 8"}},
           {"{a: b}", {"error: tags: invalid type: map, expected a string at line 6 column 7"}},
           {"18446744073709551616",
            {"error: tags: invalid type: integer `18446744073709551616` as u128, expected any YAML value at line 6 column "
             "7"}},
           {"-9223372036854775809",
            {"error: tags: invalid type: integer `-9223372036854775809` as i128, expected any YAML value at line 6 "
             "column 7"}},
           {"!!int x", {"error: tags: invalid value: string \"x\", expected an integer at line 6 column 7"}},
           {"!!bool yes", {"error: tags: invalid value: string \"yes\", expected a boolean at line 6 column 7"}},
           {"!!float x", {"error: tags: invalid value: string \"x\", expected a float at line 6 column 7"}},
           {"[!!null x]", {"error: tags[0]: invalid value: string \"x\", expected null at line 6 column 8"}},
           {"{a: 1, a: 2}", {"error: tags: duplicate entry with key \"a\" at line 6 column 7"}},
           {"{1: a, 1: b}", {"error: tags: duplicate entry with key 1 at line 6 column 7"}},
           {"{~: a, null: b}", {"error: tags: duplicate entry with null key at line 6 column 7"}},
           {"{true: a, True: b}", {"error: tags: duplicate entry with key `true` at line 6 column 7"}},
           {"{[a]: 1, [a]: 2}", {"error: tags: duplicate entry in YAML map at line 6 column 7"}},
       }) {
    EXPECT_EQ(tags_of(c.value), c.read) << c.value;
  }
}

TEST(YamlReading, NullsAndBooleans) {
  struct Case {
    std::string_view line;
    std::string_view outcome;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"id: null", "absent"},
           {"id: ~", "absent"},
           {"id: NULL", "absent"},
           {"id:", "absent"},
           {"id: 'null'", "id=null"},
           {"id: \"\"", "id="},
           {"id: !!null x", "id: invalid value: string \"x\", expected null at line 6 column 5"},
           {"id: [a]", "id: invalid type: sequence, expected a string at line 6 column 5"},
           {"is_displayed: true", "shown=1"},
           {"is_displayed: FALSE", "shown=0"},
           {"is_displayed:", "absent"},
           {"is_displayed: 'true'", "is_displayed: invalid type: string \"true\", expected a boolean at line 6 column 15"},
           {"is_displayed: yes", "is_displayed: invalid type: string \"yes\", expected a boolean at line 6 column 15"},
           {"is_displayed: 1", "is_displayed: invalid type: integer `1`, expected a boolean at line 6 column 15"},
           {"_references: one", "_references: invalid type: string \"one\", expected a sequence at line 6 column 14"},
           {"_references: {a: b}", "_references: invalid type: map, expected a sequence at line 6 column 14"},
           {"_references:", "absent"},
           {"globals: [a]", "globals: invalid type: sequence, expected a map at line 6 column 10"},
       }) {
    auto r = read_rule_document(rule_with(std::string(c.line) + "\n"));
    std::string got;
    if (!r) {
      got = r.error().message;
    } else if (r->id) {
      got = "id=" + *r->id;
    } else if (r->is_displayed) {
      got = "shown=" + std::to_string(*r->is_displayed);
    } else {
      got = "absent";
    }
    EXPECT_EQ(got, c.outcome) << c.line;
  }
}

TEST(YamlReading, RecordsKeysAndTheirPlaces) {
  struct Case {
    std::string_view text, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "missing field `title`"},
           {"# only a comment\n", "missing field `title`"},
           {"---\n", "missing field `title` at line 2 column 1"},
           {"title: a\n", "missing field `logsource`"},
           {"\ntitle: a\n", "missing field `logsource` at line 2 column 1"},
           {"just text", "invalid type: string \"just text\", expected struct SignatureSigmaInput"},
           {"- a\n", "invalid type: sequence, expected struct SignatureSigmaInput"},
           {"title: a\ntitle: b\n", "duplicate field `title`"},
           {"title: a\nlogsource:\n  category: c\ndetection: {condition: x}\n",
            "logsource: missing field `product` at line 3 column 3"},
           {"title: a\nlogsource:\ndetection: {condition: x}\n",
            "logsource: missing field `product` at line 2 column 11"},
           {"title: a\nlogsource: ''\ndetection: {condition: x}\n",
            "logsource: invalid type: string \"\", expected struct LogSourceInput at line 2 column 12"},
           {"title: a\nlogsource: [x]\ndetection: {condition: x}\n",
            "logsource: invalid type: sequence, expected struct LogSourceInput at line 2 column 12"},
           {"title: a\n[x]: 1\n", "invalid type: sequence, expected field identifier at line 2 column 1"},
           {"title: a\nlogsource: {product: linux, product: windows}\ndetection: {condition: x}\n",
            "logsource: duplicate field `product` at line 2 column 12"},
           {"title: a\nunknown: [deep, {x: y}]\ndescription: d\nstatus: s\nreferences: r\n"
            "logsource: {product: linux}\ndetection: {condition: x}\n",
            "<read>"},
           {"title: a\n'title': b\n", "duplicate field `title`"},
           {"title: a\n---\ntitle: b\n", "missing field `logsource`"},
           {"title: a\nlogsource: {product: l}\ndetection: {condition: x}\n---\ntitle: b\n",
            "deserializing from YAML containing more than one document is not supported"},
           {"title: [a\n", "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 8"},
       }) {
    EXPECT_EQ(error_of(c.text), c.error) << c.text;
  }
}

std::string nested_lists(int depth) {
  std::string open(static_cast<std::size_t>(depth), '['), close(static_cast<std::size_t>(depth), ']');
  return "title: a\nlogsource: {product: linux}\ndetection: {condition: x}\nskipped: " + open + close + "\n";
}

TEST(YamlReading, LimitsOnNestingAndAliases) {
  EXPECT_EQ(error_of(nested_lists(127)), "<read>");
  EXPECT_EQ(error_of(nested_lists(128)), "recursion limit exceeded at line 4 column 137");
  EXPECT_EQ(error_of(rule_with("tags: *nowhere\n")), "tags: unknown anchor at line 6 column 7");
  EXPECT_EQ(error_of(rule_with("x: &a [a]\ntags: *a\n")), "<read>");
  auto aliased = read_rule_document(rule_with("x: &a [a, b]\ntags: *a\nmitre: *a\n"));
  ASSERT_TRUE(aliased);
  EXPECT_EQ(*aliased->mitre, (std::vector<std::string>{"a", "b"}));

  // Each level names the one below ten times: a few hundred bytes that would expand to
  // billions of values.
  std::string laughs = "title: a\nlogsource: {product: linux}\ndetection: {condition: x}\na0: &a0 [x,x,x,x,x,x,x,x,x,x]\n";
  for (int i = 1; i < 10; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) laughs += (k ? "," : "") + prev;
    laughs += "]\n";
  }
  EXPECT_EQ(error_of(laughs + "tags: *a9\n"), "repetition limit exceeded");
  // A node that names itself is read again until the nesting limit refuses it.
  EXPECT_EQ(error_of(rule_with("tags: &r [*r]\n")).substr(0, 24), "recursion limit exceeded");
  // Skipped values are not read again through their aliases.
  EXPECT_EQ(error_of(laughs), "<read>");
}

}  // namespace
}  // namespace zoral::sigma
