#include <gtest/gtest.h>

#include "meta-lang/condition/condition_parser.h"

namespace zoral::sigma {
namespace {

std::string parsed(std::string_view text) {
  auto r = parse_condition(text);
  return r ? (*r)->debug() : "error: " + r.error().to_string();
}

constexpr std::string_view kIdent = R"(r#"\\*?[a-z0-9_]+\\*?"#)";

std::string list(std::initializer_list<std::string_view> terms) {
  std::string out = "\nExpected one of ";
  std::size_t i = 0;
  for (std::string_view t : terms) {
    out += i == 0 ? "" : (i + 1 == terms.size() ? " or " : ", ");
    out += t;
    ++i;
  }
  return out;
}

TEST(Condition, AutomatonHasTheExpectedStates) { EXPECT_EQ(condition_parser_states(), 28u); }

TEST(Condition, Trees) {
  struct Case {
    std::string_view text, tree;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"selection", "selection"},
           {"(selection)", "selection"},
           {"((a))", "a"},
           {"a or b and c", "Or(a, And(b, c))"},
           {"a | b or c", "Pipe(a, Or(b, c))"},
           {"a | b | c", "Pipe(Pipe(a, b), c)"},
           {"a or b or c", "Or(Or(a, b), c)"},
           {"a and b and c", "And(And(a, b), c)"},
           {"a and b or c and d", "Or(And(a, b), And(c, d))"},
           {"not a and b", "And(Not(a), b)"},
           {"not (not a)", "Not(Not(a))"},
           {"(a or b) and not c", "And(Or(a, b), Not(c))"},
           {"not (a or b)", "Not(Or(a, b))"},
           {"not 1 of them", "Not(CountOfThem(1))"},
           {"not all of sel_*", "Not(AllOf(sel_*))"},
           {"1 of them", "CountOfThem(1)"},
           {"0 of them", "CountOfThem(0)"},
           {"007 of them", "CountOfThem(7)"},
           {"4294967295 of them", "CountOfThem(4294967295)"},
           {"all of them", "AllOfThem"},
           {"all of them and not filter", "And(AllOfThem, Not(filter))"},
           {"all of sel_*", "AllOf(sel_*)"},
           {"1 of *proc*", "CountOf(1, *proc*)"},
           {"2 of *_net*", "CountOf(2, *_net*)"},
           {"all of sel", "AllOf(sel)"},
           {"1 of x", "CountOf(1, x)"},
           {"andx", "andx"},
           {"all of and*", "AllOf(and*)"},
           {"\tsel\n\u00a0or\u2003x\r\n", "Or(sel, x)"},
       }) {
    EXPECT_EQ(parsed(c.text), c.tree) << c.text;
  }
}

TEST(Condition, ParseErrors) {
  struct Case {
    std::string_view text;
    std::string error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "Unrecognized EOF found at 0" + list({"\"(\"", "\"all\"", "\"not\"", kIdent})},
           {"   ", "Unrecognized EOF found at 0" + list({"\"(\"", "\"all\"", "\"not\"", kIdent})},
           {"sel1 sel2", "Unrecognized token `sel2` found at 5:9" + list({"\"and\"", "\"of\"", "\"or\"", "\"|\""})},
           {"(a", "Unrecognized EOF found at 2" + list({"\")\""})},
           {"a)", "Unrecognized token `)` found at 1:2"},
           {"Sel", "Invalid token at 0"},
           {"selection-1", "Invalid token at 9"},
           {"sel AND x", "Invalid token at 4"},
           {"not not a", "Unrecognized token `not` found at 4:7" + list({"\"(\"", "\"all\"", kIdent})},
           {"and", "Unrecognized token `and` found at 0:3" + list({"\"(\"", "\"all\"", "\"not\"", kIdent})},
           {"sel and", "Unrecognized EOF found at 7" + list({"\"(\"", "\"all\"", "\"not\"", kIdent})},
           {"sel and   ", "Unrecognized EOF found at 7" + list({"\"(\"", "\"all\"", "\"not\"", kIdent})},
           {"a of b of c", "Unrecognized token `of` found at 7:9" + list({"\"and\"", "\"or\"", "\"|\""})},
           {"them", "Unrecognized token `them` found at 0:4" + list({"\"(\"", "\"all\"", "\"not\"", kIdent})},
           {"all", "Unrecognized EOF found at 3" + list({"\"of\""})},
           {"of x", "Unrecognized token `of` found at 0:2" + list({"\"(\"", "\"all\"", "\"not\"", kIdent})},
           {"not", "Unrecognized EOF found at 3" + list({"\"(\"", "\"all\"", kIdent})},
           {"a**", "Invalid token at 2"},
           {"sel*", "identifier can not be a wildcard: sel*"},
           {"a and *b*", "identifier can not be a wildcard: *b*"},
           {"any of them", "condition count must be a decimal number from 0 to 4294967295: any"},
           {"x1 of sel_*", "condition count must be a decimal number from 0 to 4294967295: x1"},
           {"99999999999 of them", "condition count must be a decimal number from 0 to 4294967295: 99999999999"},
       }) {
    EXPECT_EQ(parsed(c.text), "error: " + c.error) << c.text;
  }
}

TEST(Condition, DeepConditionsAreRefusedNotOverflowed) {
  std::string chain = "a";
  for (std::size_t i = 0; i < kMaxConditionDepth - 1; ++i) chain += " or a";
  EXPECT_TRUE(parse_condition(chain));
  EXPECT_EQ(parsed(chain + " or a"), "error: condition is nested too deeply: more than 1000 levels");
  std::string parens(100000, '(');
  EXPECT_EQ(parsed(parens + "a" + std::string(100000, ')')), "a");
  EXPECT_EQ(parsed(parens).substr(0, 35), "error: Unrecognized EOF found at 10");
}

TEST(Condition, Walks) {
  struct Case {
    std::string_view text;
    std::vector<std::string> identifiers;
    std::vector<Wildcard> wildcards;
    bool all;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a or (b and not c) or all of sel_*", {"a", "b", "c"}, {{"sel_", WildcardKind::Prefix}}, false},
           {"not a and b", {"b", "a"}, {}, false},
           {"(x or y) and z", {"z", "x", "y"}, {}, false},
           {"a or a", {"a", "a"}, {}, false},
           {"1 of *x and all of y or 2 of z*", {}, {{"z", WildcardKind::Prefix}, {"x", WildcardKind::Suffix}, {"y", WildcardKind::Exact}}, false},
           {"a and not 1 of them", {"a"}, {}, true},
           {"all of them", {}, {}, true},
       }) {
    auto root = parse_condition(c.text);
    ASSERT_TRUE(root) << c.text;
    EXPECT_EQ(DetectionCondition::identifiers(**root), c.identifiers) << c.text;
    EXPECT_EQ(DetectionCondition::wildcards(**root), c.wildcards) << c.text;
    EXPECT_EQ(DetectionCondition::references_all_terms(**root), c.all) << c.text;
  }
}

TEST(Condition, References) {
  Wildcard prefix{"sel_", WildcardKind::Prefix}, anything{"", WildcardKind::Contains};
  EXPECT_TRUE(prefix.matches("sel_1"));
  EXPECT_TRUE(prefix.matches("sel_"));
  EXPECT_FALSE(prefix.matches("Sel_1"));
  EXPECT_TRUE(anything.matches(""));
  EXPECT_TRUE(Wildcard({"net", WildcardKind::Contains}).matches("a_net_b"));
  EXPECT_TRUE(Wildcard({"_x", WildcardKind::Suffix}).matches("a_x"));
  EXPECT_FALSE(Wildcard({"_x", WildcardKind::Suffix}).matches("a_x_"));

  auto refs = ConditionReferences::new_(**parse_condition("a and 1 of sel_*"));
  EXPECT_TRUE(refs.is_referenced("a"));
  EXPECT_TRUE(refs.is_referenced("sel_x"));
  EXPECT_FALSE(refs.is_referenced("filter"));
  EXPECT_TRUE(ConditionReferences::new_(**parse_condition("a or all of them")).is_referenced("filter"));
}

}  // namespace
}  // namespace zoral::sigma
