#include "meta-lang/rule/search_item.h"

#include <gtest/gtest.h>

#include "meta-lang/rule/json_form.h"
#include "meta-lang/rule/test_mappers.h"
#include "meta-lang/text/unicode_text.h"

namespace zoral::sigma {
namespace {

// The item and what it registered, in one line, or the error.
std::string built(std::string_view key, std::vector<std::string> values, PlatformType platform = PlatformType::Linux,
                  const RuleGlobals& globals = {}) {
  testing::EngineMappers m;
  Definitions defs;
  auto item = build_search_item(split_text(key, '|'), std::move(values), defs, m.mappers, globals, platform);
  if (!item) return item.error().to_string();
  static constexpr const char* kKinds[] = {"InvokeUtils", "Regex", "StartsWith", "EndsWith", "Equals", "Contains"};
  std::string out = kKinds[static_cast<int>(item->kind.tag)];
  if (item->kind.all) out += " all";
  if (item->case_sensitive) out += " cs";
  if (item->negated) out += " not";
  if (item->global) out += " global";
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ",") + x;
    return "[" + s + "]";
  };
  if (!defs.regex_sets.empty()) out += " re" + std::string(defs.regex_sets[0].case_insensitive ? "(?i)" : "") + join(defs.regex_sets[0].texts);
  if (!defs.lists.empty()) out += " list" + join(defs.lists[0].values);
  if (item->kind.tag == SearchKind::Tag::InvokeUtils) out += " names" + join(item->kind.names);
  return out;
}

TEST(SearchItem, ActionsAndFlags) {
  struct Case {
    std::string_view key;
    std::vector<std::string> values;
    std::string outcome;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Image", {"/bin/sh"}, "Equals list[/bin/sh]"},
           {"Image", {"/bin/sh", "*/bash"}, "Regex re(?i)[^/bin/sh$,^.*/bash$]"},
           {"Image|not", {"a"}, "Equals not list[a]"},
           {"Image|contains", {"a"}, "Contains list[a]"},
           {"Image|contains|all", {"a", "b"}, "Contains all list[a,b]"},
           {"Image|contains|any", {"a"}, "Contains list[a]"},
           {"Image| CONTAINS_CS ", {"a"}, "Contains cs list[a]"},
           {"Image|contains_cs_extra", {"a"}, "Contains cs list[a]"},
           {"Image|startswith_cl", {"a"}, "StartsWith list[a]"},
           {"Image|endswith|not", {"a"}, "EndsWith not list[a]"},
           {"Image|equals", {"a*"}, "Equals list[a*]"},
           {"Image|re", {"^a.*(b|c)$"}, "Regex re(?i)[^a.*(b|c)$]"},
           {"Image|match_cs", {"x+"}, "Regex cs re[x+]"},
           {"Image|wildcard_cs", {"a?"}, "Regex cs re[^a.?$]"},
           {"Image|invoke_utils|all", {"f1", "f2"}, "InvokeUtils all names[f1,f2]"},
           {"Image|not|contains",
            {"a"},
            "error while building rule: unexpected modifier: 'contains', for field: 'Image'"},
           {"Image|startswith|all", {"a"}, "error while building rule: unexpected modifier: 'all', for field: 'Image'"},
           {"Image|all", {"a"}, "error while building rule: unexpected modifier: 'all', for field: 'Image'"},
           {"Image|contains|all|any",
            {"a"},
            "error while building rule: aggregation already set: 'Image' - Some(All)"},
           {"Image|contains|any|all",
            {"a"},
            "error while building rule: aggregation already set: 'Image' - Some(Any)"},
           {"Image|not|not", {"a"}, "error while building rule: negation already set for field: 'Image'"},
           {"Image|global|global", {"a"}, "error while building rule: global already set for field: 'Image'"},
           {"Image|contains_xx", {"a"}, "error while building rule: unexpected modifier: 'contains_xx', for field: 'Image'"},
           {"Image|invoke_utils_cs",
            {"a"},
            "error while building rule: unexpected modifier: 'invoke_utils_cs', for field: 'Image'"},
           {"Image|", {"a"}, "error while building rule: unexpected modifier: '', for field: 'Image'"},
           {"Image||contains", {"a"}, "error while building rule: unexpected modifier: '', for field: 'Image'"},
           {"Image |Bogus", {"a"}, "error while building rule: unexpected modifier: 'bogus', for field: 'Image '"},
       }) {
    EXPECT_EQ(built(c.key, c.values), c.outcome) << c.key;
  }
}

TEST(SearchItem, WildcardTranslation) {
  struct Case {
    std::string_view value, regex;
    bool wild;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "^$", false},
           {"a.b", "^a\\.b$", false},
           {"*", "^.*$", true},
           {"a?c", "^a.?c$", true},
           {"\\*", "^\\*$", false},
           {"\\\\*", "^\\\\.*$", true},
           {"C:\\Windows\\*", "^C:\\\\Windows\\*$", false},
           {"C:\\Windows\\\\*", "^C:\\\\Windows\\\\.*$", true},
           {"a\\", "^a\\\\$", false},
           {"#$&()+-[]^{}|~", "^\\#\\$\\&\\(\\)\\+\\-\\[\\]\\^\\{\\}\\|\\~$", false},
           {"\u00e9*", "^\u00e9.*$", true},
       }) {
    bool wild = false;
    EXPECT_EQ(translate_wildcard(c.value, wild), c.regex) << c.value;
    EXPECT_EQ(wild, c.wild) << c.value;
  }
  // A list whose stars are all escaped is an equality list of the values as written.
  EXPECT_EQ(built("Image", {"a\\*", "b\\?"}), "Equals list[a\\*,b\\?]");
  EXPECT_EQ(built("Image", {}), "Equals list[]");
}

TEST(SearchItem, Globals) {
  RuleGlobals rule{{"mine", {"/x", "/y*"}}, {"empty", {}}};
  // "PACKAGE_MANAGERS"-like names live in the engine's Linux table; take any one of them.
  std::string outer(plugins::lin::SIGMA_MAPPERS().platforms[1].globals->begin()->first);
  EXPECT_EQ(built("Image|global", {"mine"}, PlatformType::Linux, rule), "Regex global re(?i)[^/x$,^/y.*$]");
  EXPECT_EQ(built("Image|contains|global", {"mine", "empty"}, PlatformType::Linux, rule),
            "Contains global list[/x,/y*]");
  EXPECT_EQ(built("Image|global", {"nothing"}, PlatformType::Linux, rule),
            "error while building rule: unable to resolve global: nothing");
  EXPECT_EQ(built("Image|global", {outer}, PlatformType::Linux, {{outer, {"z"}}}),
            "error while building rule: ambiguous global, defined both in outer scope and rule scope: " + outer);
  EXPECT_NE(built("Image|equals|global", {outer}, PlatformType::Linux).find("Equals global list["), std::string::npos);
  // Windows and macOS rules see no outer table in the engine's mappers.
  EXPECT_EQ(built("Image|global", {outer}, PlatformType::Windows),
            "error while building rule: unable to resolve global: " + outer);
  EXPECT_EQ(built("Image|global", {outer}, PlatformType::Macos, {{outer, {"z"}}}), "Equals global list[z]");
}

TEST(SearchItem, DefinitionsShareEqualEntries) {
  testing::EngineMappers m;
  Definitions defs;
  EXPECT_EQ(defs.add_list({"a", "b"}), 0u);
  EXPECT_EQ(defs.add_list({"a", "b"}), 0u);
  EXPECT_EQ(defs.add_list({"b", "a"}), 1u);
  EXPECT_EQ(defs.add_regex({"x"}, true), 0u);
  EXPECT_EQ(defs.add_regex({"x"}, false), 1u);
  EXPECT_EQ(defs.add_regex({"x"}, true), 0u);
  EXPECT_EQ(defs.add_filter_set({}), std::nullopt);
  EXPECT_EQ(defs.add_filter_set({"a", "b"}), 0u);
  EXPECT_EQ(defs.add_filter_set({"b", "a"}), 1u);
  EXPECT_EQ(defs.add_filter_set({"a", "b"}), 0u);

  // Once a list is typed it is never handed out again.
  SearchMap map{{{"image", {}}, SearchItem{{SearchKind::Tag::Equals, false, {}, 0}, false, false, false}},
                {{"no_such_field", {}}, SearchItem{{SearchKind::Tag::Equals, false, {}, 1}, false, false, false}}};
  defs.update_list_types(m.mappers, PlatformType::Linux, {{"process_exec", EventFamily::Proto}},
                         {{"sel", {map}}});
  ASSERT_TRUE(defs.lists[0].value_type);
  EXPECT_EQ(defs.lists[0].value_type->type_name, "String");
  EXPECT_FALSE(defs.lists[1].value_type);
  EXPECT_EQ(defs.add_list({"a", "b"}), 2u);
}

}  // namespace
}  // namespace zoral::sigma
