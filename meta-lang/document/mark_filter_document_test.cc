#include "meta-lang/document/mark_filter_document.h"

#include <gtest/gtest.h>

namespace zoral::sigma {
namespace {

// Each document of a text read as a mark filter, or as its name when it does not read.
std::vector<std::string> read_all(std::string_view text) {
  std::vector<std::string> out;
  yaml::DocumentStream stream(text);
  while (auto doc = stream.next()) {
    if (!doc->ok()) {
      out.push_back("syntax: " + doc->error().message);
      break;
    }
    auto filter = read_mark_filter(doc->value());
    if (filter) {
      std::string groups;
      for (const FilteringBlockInput& g : filter->filter) {
        groups += "[" + g.condition;
        for (const SearchIdentifierInput& id : g.identifiers) groups += " " + id.name;
        groups += "]";
      }
      out.push_back(filter->name + (filter->is_disabled ? " disabled " : " ") + std::to_string(filter->signatures.size()) +
                    " " + groups);
      continue;
    }
    auto name = read_document_name(doc->value());
    out.push_back(filter.error().message + (name ? " (named " + name->name + ")" : ""));
  }
  return out;
}

TEST(MarkFilterDocument, ReadsEachDocument) {
  constexpr std::string_view kText = R"(name: first
signatures: sig_a
logsource: {product: linux, category: process_creation}
filter:
  condition: sel
  sel: {Image: /bin/true}
  recommendations: {x: y}
  mark_properties: {x: y}
---
name: second
is_disabled: true
signatures: [a, b]
logsource:
filter:
  - condition: a
  - condition: b
---
name: third
signatures: a
logsource: {}
filter: word
---
signatures: a
---
name: fifth
is_disabled: 'true'
signatures:
logsource: {}
filter: {condition: a}
)";
  EXPECT_EQ(read_all(kText), (std::vector<std::string>{
                                 "first 1 [sel sel recommendations mark_properties]",
                                 "second disabled 2 [a][b]",
                                 "filter: invalid type: string \"word\", expected struct FilteringBlockInput at line 21 "
                                 "column 9 (named third)",
                                 "missing field `name` at line 23 column 1",
                                 "is_disabled: invalid type: string \"true\", expected a boolean at line 26 column 14 "
                                 "(named fifth)",
                             }));
}

TEST(MarkFilterDocument, RequiredKeysAndValues) {
  struct Case {
    std::string_view text, outcome;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"name: n\nlogsource: {}\nfilter: {condition: a}\n", "missing field `signatures` (named n)"},
           {"name: n\nsignatures:\nlogsource: {}\nfilter: {condition: a}\n",
            "signatures: invalid type: unit value, expected a string at line 2 column 12 (named n)"},
           {"name: n\nsignatures: a\nlogsource: {}\nfilter: {sel: {a: b}}\n",
            "filter: missing field `condition` at line 4 column 9 (named n)"},
           {"name: n\nsignatures: a\nlogsource: {}\nfilter: {condition: a, x: {}, x: {}}\n",
            "filter: duplicate entry with key \"x\" at line 4 column 9 (named n)"},
           {"name: n\nsignatures: a\nfilter: {condition: a}\n", "missing field `logsource` (named n)"},
           {"name: n\nsignatures: a\nlogsource: {events: [e1, e2]}\nfilter: {condition: a}\n", "n 1 [a]"},
       }) {
    std::vector<std::string> got = read_all(c.text);
    ASSERT_EQ(got.size(), 1u) << c.text;
    EXPECT_EQ(got[0], c.outcome) << c.text;
  }
}

}  // namespace
}  // namespace zoral::sigma
