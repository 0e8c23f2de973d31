#include <gtest/gtest.h>

#include <limits>

#include "core/report/process_marking.h"
#include "core/report/report_json.h"

namespace zoral::report {
namespace {

TEST(ScoringReportJson, WritesOnlyWhatItsRulesSay) {
  ScoringReport bare;
  bare.name = "simple";
  bare.score = 0.5f;
  bare.consider = true;
  ScoringReport sigma = bare;
  sigma.is_user_sigma = true;
  sigma.user_verdict = true;
  ScoringReport odd = bare;
  odd.score = std::numeric_limits<float>::infinity();
  odd.alerted_groups.emplace();
  (*odd.alerted_groups)[7] = {"u1"};
  ScoringReport ml = bare;
  ml.score = 0.1f;
  ml.ml_report.push_back({"m", 1.0f, {"a"}, {}, "n"});
  struct Case { const ScoringReport& r; std::string_view json; };
  for (const Case& c : std::initializer_list<Case>{
           {bare, R"({"name":"simple","score":0.5,"verdict":false,"is_displayed":false,"ml_report":[]})"},
           {sigma, R"({"name":"simple","score":0.5,"verdict":false,"user_verdict":true,"is_displayed":false,"ml_report":[],"is_user_sigma":true})"},
           {odd, R"({"name":"simple","score":null,"verdict":false,"alerted_groups":{"7":["u1"]},"is_displayed":false,"ml_report":[]})"},
           {ml, R"({"name":"simple","score":0.1,"verdict":false,"is_displayed":false,"ml_report":[{"name":"m","result":1.0,"features":["a"],"missed_features":[],"notes":"n"}]})"},
       }) {
    EXPECT_EQ(to_json(c.r), c.json);
  }
}

TEST(GroupReportJson, EmptySetIsEmptyObject) {
  EXPECT_EQ(to_json(GroupReport{}), "{}");
  EXPECT_EQ(to_json(GroupReport{{"a", "b"}}), R"({"process_uids":["a","b"]})");
}

TEST(ScoringReport, CountsForVerdict) {
  struct Case { bool consider, verdict; std::optional<bool> user; bool counts; };
  for (const Case& c : std::initializer_list<Case>{
           {true, true, {}, true}, {false, true, {}, false}, {true, false, true, true}, {true, false, false, false},
           {false, false, true, false}}) {
    ScoringReport s;
    s.consider = c.consider;
    s.verdict = c.verdict;
    s.user_verdict = c.user;
    EXPECT_EQ(s.counts_for_verdict(), c.counts) << c.consider << c.verdict;
  }
}

std::vector<types::linux::Process> chain(int n) {
  std::vector<types::linux::Process> out(n);
  for (int i = 0; i < n; ++i) {
    out[i].unique_id = "p" + std::to_string(i);
    if (i) out[i].parent_process_unique_id = "p" + std::to_string(i - 1);
    out[i].environment = std::map<std::string, std::string>{{"A", "1"}};
  }
  return out;
}

TEST(ProcessMarking, SixtyProcessChainStopsAtTheDepthLimit) {
  std::unordered_set<std::string> used{"p59"};
  auto none = [](const std::string&) { return false; };

  auto top_down = chain(60);
  mark_processes(top_down, used, none);
  for (int i = 0; i < 60; ++i) {
    bool useful = top_down[i].tags && top_down[i].tags->contains("useful");
    EXPECT_EQ(useful, i >= 52) << i;
    EXPECT_FALSE(top_down[i].environment) << i;
    EXPECT_EQ(top_down[i].display, std::optional<bool>(false)) << i;
  }

  auto bottom_up = chain(60);
  std::reverse(bottom_up.begin(), bottom_up.end());
  mark_processes(bottom_up, used, none);
  for (const auto& p : bottom_up) EXPECT_TRUE(p.tags && p.tags->contains("useful")) << p.unique_id;
}

TEST(ProcessMarking, DisplayFollowsMarkedDescendants) {
  auto procs = chain(3);
  mark_processes(procs, {}, [](const std::string& id) { return id == "p1"; });
  EXPECT_EQ(procs[0].display, std::optional<bool>(true));
  EXPECT_EQ(procs[1].display, std::optional<bool>(true));
  EXPECT_EQ(procs[2].display, std::optional<bool>(false));
  EXPECT_FALSE(procs[0].tags);  // no used process: no tag, tags stay absent
}

}  // namespace
}  // namespace zoral::report
