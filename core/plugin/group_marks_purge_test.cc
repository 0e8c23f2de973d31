#include "core/plugin/group_marks_purge.h"

#include <gtest/gtest.h>

#include "core/plugin/testing/stub_host.h"
#include "tests/support/engine/log_capture.h"

namespace zoral::plugins {
namespace {

// A Windows host whose groups map process "q1" and "q2" to one of the maker's own groups.
class GroupsHost : public testing::StubHost {
 public:
  explicit GroupsHost(Platform p = Platform::Windows) : StubHost(p) {}
  std::optional<bool> qor_group_added = true;
  std::unordered_set<std::string> own_group_processes{"q1", "q2"};
  bool in_own_software_group(std::string_view uid) const override {
    return own_group_processes.contains(std::string(uid));
  }
  bool take_qor_group_added() override {
    if (platform() != Platform::Windows || qor_group_added != true) return false;
    qor_group_added.reset();
    return true;
  }
};

marks::Mark mark(std::string id, std::optional<std::string> windows_uid, bool linux_process = false) {
  types::events::Event e;
  e.meta.id = std::move(id);
  e.meta.time = SystemTime{1000, 0};
  marks::Mark m = marks::Mark::new_(e);
  m.group_id = 3;
  if (windows_uid) {
    types::events::WindowsProcess p;
    p.value.set("unique_id", serde::Value::string(*windows_uid));
    m.process = marks::windows_process(p);
  } else if (linux_process) {
    m.process = marks::linux_process(types::linux::Process{});
  }
  return m;
}

report::ScoringReport score(bool verdict, bool user_sigma, std::optional<bool> user_verdict, bool consider = true) {
  report::ScoringReport s;
  s.verdict = verdict;
  s.is_user_sigma = user_sigma;
  s.user_verdict = user_verdict;
  s.consider = consider;
  return s;
}

std::vector<std::string> active_ids(const marks::Marks& t, const std::string& name) {
  std::vector<std::string> out;
  if (auto it = t.active.find(name); it != t.active.end())
    for (const auto& e : it->second) out.push_back(e.value->event.meta.id);
  return out;
}

void fill(marks::Marks& t) {
  // Inserted oldest first; the queue holds the newest first.
  t.insert_with_ttl("sig", mark("keep-other-group", "p9"), marks::Marks::ttl(), marks::Marks::active_ttl());
  t.insert_with_ttl("sig", mark("drop-q1", "q1"), marks::Marks::ttl(), marks::Marks::active_ttl());
  t.insert_with_ttl("sig", mark("keep-no-process", std::nullopt), marks::Marks::ttl(), marks::Marks::active_ttl());
  t.insert_with_ttl("sig", mark("keep-linux", std::nullopt, true), marks::Marks::ttl(), marks::Marks::active_ttl());
  t.insert_with_ttl("sig", mark("drop-q2", "q2"), marks::Marks::ttl(), marks::Marks::active_ttl());
  t.insert_with_ttl("other", mark("drop-q1-other", "q1"), marks::Marks::ttl(), marks::Marks::active_ttl());
  t.history["sig"].push({std::make_shared<const marks::Mark>(mark("history-q1", "q1")), types::Validity::infinite()},
                        std::nullopt);
}

TEST(PurgeGroupMarks, RunsOnlyAfterAVerdictWithTheFlagSet) {
  struct Case {
    std::string name;
    Platform platform;
    std::optional<bool> flag;
    std::vector<report::ScoringReport> scores;
    bool purged;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"host verdict", Platform::Windows, true, {score(false, false, {}), score(true, false, {})}, true},
           {"user verdict of a user-Sigma score", Platform::Windows, true, {score(false, true, true)}, true},
           {"user verdict of a host score", Platform::Windows, true, {score(false, false, true)}, true},
           {"verdict not considered still counts", Platform::Windows, true, {score(true, false, {}, false)}, true},
           {"user-Sigma verdict without user verdict", Platform::Windows, true, {score(true, true, {})}, false},
           {"user verdict false", Platform::Windows, true, {score(false, false, false)}, false},
           {"no scores", Platform::Windows, true, {}, false},
           {"flag false", Platform::Windows, false, {score(true, false, {})}, false},
           {"flag absent", Platform::Windows, std::nullopt, {score(true, false, {})}, false},
           {"linux host", Platform::Linux, true, {score(true, false, {})}, false},
       }) {
    GroupsHost host(c.platform);
    host.qor_group_added = c.flag;
    fill(host.table);
    EXPECT_EQ(purge_group_marks(host, c.scores), c.purged) << c.name;
    EXPECT_EQ(host.qor_group_added, c.purged ? std::nullopt : c.flag) << c.name;
    EXPECT_EQ(active_ids(host.table, "sig").size(), c.purged ? 3u : 5u) << c.name;
  }
}

TEST(PurgeGroupMarks, DropsOnlyActiveMarksOfOwnGroupProcessesKeepingOrder) {
  auto& logs = zoral::testing::LogCapture::get();
  logs.clear();
  GroupsHost host;
  fill(host.table);
  const std::size_t grouped_before = host.table.active_by_group[3]["sig"].size();
  ASSERT_TRUE(purge_group_marks(host, {score(true, false, {})}));
  EXPECT_EQ(active_ids(host.table, "sig"),
            (std::vector<std::string>{"keep-linux", "keep-no-process", "keep-other-group"}));
  EXPECT_TRUE(active_ids(host.table, "other").empty());
  EXPECT_EQ(host.table.history["sig"].size(), 1u) << "history is not touched";
  EXPECT_EQ(host.table.active_by_group[3]["sig"].size(), grouped_before) << "group indexes are not touched";
  EXPECT_TRUE(logs.contains("Qor GROUP and score verdict has been detected.")) << logs.text();

  // The flag is spent: the next verdict purges nothing until the groups set it again.
  host.table.insert_with_ttl("sig", mark("later-q1", "q1"), marks::Marks::ttl(), marks::Marks::active_ttl());
  EXPECT_FALSE(purge_group_marks(host, {score(true, false, {})}));
  EXPECT_EQ(active_ids(host.table, "sig").front(), "later-q1");
}

}  // namespace
}  // namespace zoral::plugins
