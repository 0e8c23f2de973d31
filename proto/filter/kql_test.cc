#include "proto/filter/kql.h"

#include <gtest/gtest.h>

#include "proto/filter/test_messages.h"

namespace filter::kql {
namespace {

using filter::testing::FromJson;

std::string Roots(std::string_view text) {
  auto m = compile(text);
  if (!m) return "error: " + m.error().message();
  std::string out;
  for (const auto& c : m->GetConditions()) out += (out.empty() ? "" : "; ") + querystring::DebugString(c.get());
  return out;
}

TEST(Compile, SplitsExpressions) {
  struct Case {
    std::string_view text, roots;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a:1;b:2", "RANGE(a, [1, 1]); RANGE(b, [2, 2])"},
           {"a:1;\nb:2", "RANGE(a, [1, 1]); RANGE(b, [2, 2])"},
           {"a:1\nb:2", "error: unable to parse expression 0: syntax error: unexpected tCOLON"},
           {"a:1 \nb:2", "AND(RANGE(a, [1, 1]), RANGE(b, [2, 2]))"},
           {"x:\"a;b\"", "error: unable to parse expression 0: parse error: unterminated quote"},
           {"x:a\\;b", "MATCH(x, \"a;b\")"},
           {"field:value # note", "MATCH(field, \"value\")"},
           {"field:value# note", "MATCH(field, \"value\")"},
           {"x:a\\#b", "MATCH(x, \"a#b\")"},
           {"# only a comment\n#!shortcut: S=p\n", ""},
           {"", ""},
           {"a:1;b:2;", "RANGE(a, [1, 1]); RANGE(b, [2, 2])"},
           {"a:1; ;b:", "error: unable to parse expression 2: syntax error: unexpected $end"},
           {"a:1;\n(b:2", "error: unable to parse expression 1: syntax error: unexpected $end, expecting tRIGHTBRACKET"},
           {"x:\\\n   y", "MATCH(x, \"y\")"},
           {"x:a\\\n\ty", "MATCH(x, \"a\\y\")"},
           {"x:a\\\r\n   y", "AND(MATCH(x, \"a \"), MATCH(, \"y\"))"},
           {"#!alias: @A\n", "error: bad alias format: @A"},
           {"#!alias: @A=x\n", "error: not enough alias values (min: 2): x"},
           {"#!shortcut: S\n", "error: bad shortcut format: S"},
           {"#!shortcut: S\n#!alias: @A\n", "error: bad alias format: @A"},
           {"#!alias: @A=x,y\n@A:1", "OR(RANGE(y, [1, 1]), RANGE(x, [1, 1]))"},
           {"#!alias: @A=x,y,z\n@A:1",
            "OR(RANGE(x, [1, 1]), OR(RANGE(z, [1, 1]), RANGE(y, [1, 1])))"},
           {"#!alias: @A=w,x,y,z\nNOT @A:a* AND @B:1",
            "AND(NOT(OR(WILDCARD(w, \"a*\"), OR(WILDCARD(x, \"a*\"), OR(WILDCARD(z, \"a*\"), WILDCARD(y, \"a*\"))))), "
            "RANGE(@B, [1, 1]))"},
           {"#!alias: @A=x,y\nt:>\"2020\"", "error: unexpandable srcCond type TimeRangeCondition"},
           {"t:>\"2020\"", "TIMERANGE(t, (\"2020\", *))"},
           {"# old: #!alias: @Z=p,q\n@Z:v", "OR(MATCH(q, \"v\"), MATCH(p, \"v\"))"},
           {"#!alias: =x,y\nvalue", "OR(MATCH(y, \"value\"), MATCH(x, \"value\"))"},
           {"#!alias: @A=x, y\n@A:v", "OR(MATCH( y, \"v\"), MATCH(x, \"v\"))"},
           {"#!shortcut: P=process.path\nP: */bin/apt; (P:x); P :x; -P:x; a.P.b:1",
            "WILDCARD(process.path, \"*/bin/apt\"); MATCH(process.path, \"x\"); MATCH(P, \"x\"); "
            "NOT(MATCH(P, \"x\")); RANGE(a.process.path.b, [1, 1])"},
           {"#!shortcut: P=a\n#!shortcut: P = b\nP:x", "MATCH(a, \"x\")"},
           {"#!shortcut: A=B\n#!shortcut: B=c\nA:x", "MATCH(c, \"x\")"},
       }) {
    EXPECT_EQ(Roots(c.text), c.roots) << c.text;
  }
}

TEST(Compile, KeepsTheNormalisedText) {
  auto m = compile("#!alias: @A=x,y\n#!shortcut: S=p.q\n@A:1; S:2 # two\n\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->GetQuery(), "#!alias: @A=x,y\n@A:1;\np.q:2;");
  EXPECT_EQ(m->RawRootConditions(), (std::vector<std::string>{"@A:1", "p.q:2"}));
  EXPECT_EQ(m->RootConditionsCount(), 2);
}

class Matcher : public ::testing::Test {
 protected:
  // How many root conditions of `text` hold for the event (-1: no compile).
  int Count(std::string_view text, std::string_view json) {
    auto m = compile(text);
    if (!m) {
      ADD_FAILURE() << text << ": " << m.error().message();
      return -1;
    }
    auto ev = FromJson("ft.Ev", json);
    index_.Build(*ev);
    int with_index = *m->Matches(NewProtoExtractor(*ev, index_));
    int plain = *m->Matches(NewProtoExtractor(*ev));
    KeyMapCacher keys;
    int keyed = *m->Matches(NewProtoExtractor(*ev, keys));
    EXPECT_EQ(plain, keyed) << text;
    last_plain_ = plain;
    return with_index;
  }
  PrebuiltAccessCacher index_;
  int last_plain_ = 0;
};

TEST_F(Matcher, EvaluatesLeaves) {
  const std::string ev = R"({"event_type": 10102, "name": "n",
      "process": {"path": "/usr/bin/apt", "pid": 5, "delta": "-3", "root": true, "state": "STATE_RUN", "ratio": 1.5,
                  "s32": -2, "fx": 9, "group": "zabbix",
                  "big": "-9223372036854775808", "ubig": "18446744073709551615"},
      "data": {"net": {"connection": {"local": {"port": 8301}, "remote": {"port": 443}}}}})";
  struct Case {
    std::string_view text;
    int matches;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"event_type: [10101 TO 10199]", 1},
           {"event_type: [10103 TO 10199]", 0},
           {"event_type: 10102", 1},
           {"event_type: 10102; event_type:10103; event_type:>10000", 2},
           {"process.path: */bin/apt", 1},
           {"process.path: */bin/ap", 0},
           {"process.path: \"/usr/bin/apt\"", 1},
           {"process.path: /usr/bin/APT", 0},
           {"process.path: /bin\\/ap/", 1},
           {"process.path: /^bin/", 0},
           {"process.pid:5; process.pid:>5; process.pid:>=5; process.pid:<=5; process.pid:<5", 3},
           {"process.pid:4; process.pid:<=4; process.pid:>6", 0},
           {"process.delta:-3; process.s32:<0", 2},
           {"process.ubig:-1", 1},
           {"process.root:[0 TO 0]; process.state:[0 TO 0]; process.ratio:[0 TO 0]; process.fx:[0 TO 0]", 4},
           {"process.state:1; process.root:1", 0},
           {"data.net.connection.local.port:[8300 TO 8302]", 1},
           {"data.net.connection.remote.port:[8300 TO 8302]", 0},
           {"#!alias: @Port=data.net.connection.remote.port,data.net.connection.local.port\n@Port:8301", 1},
           {"#!alias: @Port=data.net.connection.remote.port,data.net.connection.local.port\nNOT @Port:8301", 0},
           {"#!alias: @Port=data.net.connection.remote.port,data.net.connection.local.port\n@Port:[9000 TO 9999]", 0},
           {"process.big:<0", 0},
           {"process.big:<=-9223372036854775808", 0},
           {"process.big:[-9223372036854775808 TO 0]", 1},
           {"process.pid:x", 0},
           {"process.pid:5x OR name:n", 1},
           {"process.root:x OR name:n", 1},
           {"NOT process.root:x OR name:n", 1},
           {"NOT process.root:x", 0},
           {"NOT (process.root:x AND name:n)", 0},
           {"process.root:x", 0},
           {"process.path:x*", 0},
           {"process:x", 0},
           {"value", 0},
           {"NOT value", 1},
           {"t:>\"2020\"", 0},
           {"NOT t:>\"2020\"", 1},
           {"process.group:zabbix; process.group:\"zabbix\"; process.group:zab", 2},
           {"process.args:x; NOT process.args:x", 1},
       }) {
    EXPECT_EQ(Count(c.text, ev), c.matches) << c.text;
  }
}

TEST_F(Matcher, UnsetFieldsDifferByCacher) {
  // The index reads defaults for unset leaves; a walk finds nothing.
  EXPECT_EQ(Count("event_type:0", "{}"), 1);
  EXPECT_EQ(last_plain_, 0);
  EXPECT_EQ(Count("data.file_read.target.path:\"\"", R"({"data": {"file_write": {}}})"), 1);
  EXPECT_EQ(last_plain_, 0);
  EXPECT_EQ(Count("NOT process.path:x", "{}"), 1);
  EXPECT_EQ(last_plain_, 1);
}

TEST_F(Matcher, NoStartAndNoEndAreOpenWithinTheirLimits) {
  struct Case {
    std::string_view value;
    bool below, above;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"-9223372036854775808", false, false},
           {"-9223372036854775807", false, false},
           {"-9223372036854775806", true, false},
           {"9223372036854775806", false, false},
           {"9223372036854775807", false, false},
           {"9223372036854775805", false, true},
       }) {
    std::string ev = R"({"process": {"big": ")" + std::string(c.value) + R"("}})";
    EXPECT_EQ(Count("process.big:<0", ev), c.below ? 1 : 0) << c.value;
    EXPECT_EQ(Count("process.big:>0", ev), c.above ? 1 : 0) << c.value;
  }
}

TEST(MatcherRoots, FirstAllAndCount) {
  auto ev = FromJson("ft.Ev", R"({"event_type": 1, "name": "n"})");
  struct Case {
    std::string_view text;
    bool first, all;
    int count;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", true, true, 0},
           {"# nothing", true, true, 0},
           {"event_type:1; name:n", true, true, 2},
           {"event_type:2; name:n", true, false, 1},
           {"event_type:2; name:m", false, false, 0},
       }) {
    auto m = compile(c.text);
    ASSERT_TRUE(m.ok()) << c.text;
    auto x = NewProtoExtractor(*ev);
    EXPECT_EQ(*m->MatchesFirst(x), c.first) << c.text;
    EXPECT_EQ(*m->MatchesAll(x), c.all) << c.text;
    EXPECT_EQ(*m->Matches(x), c.count) << c.text;
  }
}

// Filters of tens of thousands of terms (lists of indicators) compile and
// answer alike through the plan and the plain walk.
TEST(MatcherRoots, LongChainsMatch) {
  auto ev = FromJson("ft.Ev", R"({"event_type": 1, "name": "n39999"})");
  std::string ors = "name:n0", ands = "event_type:1";
  for (int i = 1; i < 40000; ++i) {
    ors += " OR name:n" + std::to_string(i);
    ands += " NOT name:n" + std::to_string(i - 1);
  }
  struct Case {
    std::string name, text;
    bool holds;
  };
  for (const Case& c : std::vector<Case>{
           {"40,000 alternatives", ors, true},
           {"40,000 side by side, all hold", ands, true},
           {"40,000 side by side, the last fails", ands + " NOT name:n39999", false},
       }) {
    auto m = compile(c.text);
    ASSERT_TRUE(m.ok()) << c.name << ": " << m.error().message();
    EXPECT_EQ(*m->MatchesFirst(NewProtoExtractor(*ev)), c.holds) << c.name;
    ProtoExtractor logged = NewProtoExtractor(*ev);
    ProtoExtractorWithDebugLogs().Apply(logged);
    EXPECT_EQ(*m->MatchesFirstByWalk(logged), c.holds) << c.name;
  }
}

TEST(MatcherConfig, CaseInsensitiveWildcardLowersTheValue) {
  auto ev = FromJson("ft.Ev", R"({"name": "/USR/Bin/Apt"})");
  auto m = compile("name:*/bin/apt");
  ASSERT_TRUE(m.ok());
  EXPECT_FALSE(*m->MatchesFirst(NewProtoExtractor(*ev)));
  m->SetConfig({true});
  EXPECT_TRUE(*m->MatchesFirst(NewProtoExtractor(*ev)));
  auto upper = compile("name:*/BIN/apt", querystring::Options{true});
  ASSERT_TRUE(upper.ok());
  upper->SetConfig({true});
  EXPECT_TRUE(*upper->MatchesFirst(NewProtoExtractor(*ev)));
}

}  // namespace
}  // namespace filter::kql
