#include "server/engine/persistent_state.h"

#include <sys/stat.h>

#include <cmath>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/engine/shared_state.h"
#include "tests/support/engine/counting_context.h"
#include "tests/support/temp_dir.h"

namespace zoral::server {
namespace {

namespace fs = std::filesystem;

TEST(PersistentSharedState, ReadsWhatItWrites) {
  PersistentSharedState s;
  s.marks.push_back(StoredResult{serde::Value::string("m")});
  s.ip_addresses["A"]["K1"] = {"Y", "X"};
  s.reports_counter = 7;
  s.live_config.insert_or_assign("disabled_signatures", LiveConfigValue(LiveConfigValue::Array{"S1"}));
  s.live_config.insert_or_assign("f", LiveConfigValue(std::nan("")));
  s.last_queue_dump_at = std::chrono::system_clock::time_point(std::chrono::seconds(5) + std::chrono::nanoseconds(6));
  std::string text = s.to_json();
  EXPECT_EQ(text,
            R"({"marks":["m"],"requests":[],"ip_addresses":{"A":{"K1":["X","Y"]}},"reports_counter":7,)"
            R"("solvane_verdicts":[],"live_config":{"disabled_signatures":{"Array":["S1"]},"f":{"Float":null}},)"
            R"("last_queue_dump_at":{"secs_since_epoch":5,"nanos_since_epoch":6}})");
  auto back = PersistentSharedState::from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->to_json(), text);
}

TEST(PersistentSharedState, RefusesWhatItCannotRead) {
  struct Case {
    std::string input, error;
  };
  std::string base = R"("marks":[],"requests":[],"ip_addresses":{},"reports_counter":1,"solvane_verdicts":[])";
  for (const Case& c : std::initializer_list<Case>{
           {"{" + base + "}", "missing field `live_config`"},
           {"[[],[],{}]", "invalid length 3, expected struct PersistentSharedState with 7 elements"},
           {"{" + base + R"(,"live_config":{},"live_config":{}})", "duplicate field `live_config`"},
           {"5", "invalid type: integer `5`, expected struct PersistentSharedState"},
           {"null", "invalid type: null, expected struct PersistentSharedState"},
       }) {
    auto r = PersistentSharedState::from_json(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().to_string(), c.error) << c.input;
  }
  // One bad value costs only its own key.
  struct Partial {
    std::string input;
    std::vector<std::string> skipped;
    std::string kept;
  };
  const std::string rest = R"("solvane_verdicts":[],"live_config":{"k":{"Boolean":true}},"last_queue_dump_at":null})";
  for (const Partial& c : std::vector<Partial>{
           {R"({"marks":{"m":1},"requests":["r"],"ip_addresses":{},"reports_counter":3,)" + rest,
            {"invalid type for `marks`: expected a sequence"},
            R"({"marks":[],"requests":["r"],"ip_addresses":{},"reports_counter":3,)" + rest},
           {R"({"marks":["m"],"requests":[],"ip_addresses":{},"reports_counter":-1,)" + rest,
            {"invalid type for `reports_counter`: expected u64"},
            R"({"marks":["m"],"requests":[],"ip_addresses":{},"reports_counter":0,)" + rest},
           {R"({"marks":["m"],"requests":7,"ip_addresses":[],"reports_counter":"x",)" + rest,
            {"invalid type for `requests`: expected a sequence", "invalid type for `ip_addresses`: expected a map",
             "invalid type for `reports_counter`: expected u64"},
            R"({"marks":["m"],"requests":[],"ip_addresses":{},"reports_counter":0,)" + rest},
           {R"({"marks":[],"requests":[],"ip_addresses":{},"reports_counter":1,"solvane_verdicts":null,)"
            R"("live_config":"none","last_queue_dump_at":null})",
            {"invalid type for `solvane_verdicts`: expected a sequence", "invalid type for `live_config`: expected a map"},
            R"({"marks":[],"requests":[],"ip_addresses":{},"reports_counter":1,"solvane_verdicts":[],)"
            R"("live_config":{},"last_queue_dump_at":null})"},
       }) {
    std::vector<std::string> skipped;
    auto r = PersistentSharedState::from_json(c.input, &skipped);
    ASSERT_TRUE(r) << c.input << ": " << r.error().to_string();
    EXPECT_EQ(skipped, c.skipped) << c.input;
    EXPECT_EQ(r->to_json(), c.kept) << c.input;
  }
  std::vector<std::string> skipped;
  auto r = PersistentSharedState::from_json(
      "{" + base + R"(,"live_config":{"a":{"Integer":"x"},"b":{"Boolean":true}}})", &skipped);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->live_config.size(), 1u);
  EXPECT_EQ(skipped.size(), 1u);
  EXPECT_FALSE(r->last_queue_dump_at);
}

TEST(IpAddressTable, LoadMergesForwardAndReverse) {
  IpAddressTable t;
  t.load({{"A", {{"K2", {"X"}}}}});
  t.load({{"A", {{"K1", {"X", "Y"}}}}});
  EXPECT_EQ(t.reverse("A", "X"), (std::set<std::string>{"K1", "K2"}));
  EXPECT_EQ(t.reverse("A", "Y"), (std::set<std::string>{"K1"}));
  EXPECT_EQ(t.export_forward()["A"].size(), 2u);
}

class StateFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path().string();
    auto settings = std::make_shared<Settings>();
    settings->core.engine.context_path = dir_ + "/ctx";
    shared_ = SharedState::from_config(settings, make_counting_context_factory(), "h");
    shared_->set_state_path(dir_ + "/shared.state");
  }
  test_support::TempDir tmp_{"zoral-state-test"};
  std::string dir_;
  std::optional<SharedState> shared_;
};

TEST_F(StateFileTest, PartialDumpLeavesResultsAndFullDumpTakesThem) {
  const SharedState& s = *shared_;
  std::vector<NewMarkReport> marks(5, StoredResult{serde::Value::string("m")});
  s.push_marks(std::move(marks));
  s.update_liveconfig_value("array", "disabled_helpers", "h1");
  s.dump_persistent_state(true);
  EXPECT_EQ(s.marks().len(), 5u);
  struct stat st{};
  ASSERT_EQ(::stat((dir_ + "/shared.state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir_ + "/shared.state.new"));
  s.dump_persistent_state(false);
  EXPECT_EQ(s.marks().len(), 0u);

  auto settings = std::make_shared<Settings>();
  SharedState next = SharedState::from_config(settings, make_counting_context_factory(), "h");
  next.update_liveconfig_value("string", "kept", "v");
  next.set_state_path(dir_ + "/shared.state");
  next.restore_persistent_state();
  EXPECT_EQ(next.marks().len(), 5u);
  EXPECT_EQ(next.get_liveconfig_value("disabled_helpers")->debug(), R"(Array(["h1"]))");
  EXPECT_TRUE(next.get_liveconfig_value("kept"));
}

TEST_F(StateFileTest, AnUnreadableStateFileIsSetAsideBesideEarlierOnes) {
  for (std::string aside : {"shared.state.bad", "shared.state.bad.1"}) {
    std::ofstream(dir_ + "/shared.state") << "{garbage " << aside;
    shared_->restore_persistent_state();
    EXPECT_FALSE(fs::exists(dir_ + "/shared.state"));
    std::ifstream in(dir_ + "/" + aside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{garbage " + aside);
  }
}

TEST_F(StateFileTest, ABadValueKeepsTheRestOfTheFile) {
  std::ofstream(dir_ + "/shared.state")
      << R"({"marks":{"not":"a list"},"requests":[],"ip_addresses":{},"reports_counter":"many",)"
         R"("solvane_verdicts":[],"live_config":{"kept":{"String":"v"}},"last_queue_dump_at":null})";
  shared_->restore_persistent_state();
  EXPECT_TRUE(fs::exists(dir_ + "/shared.state"));
  EXPECT_FALSE(fs::exists(dir_ + "/shared.state.bad"));
  EXPECT_EQ(shared_->get_liveconfig_value("kept")->debug(), R"(String("v"))");
  EXPECT_EQ(shared_->reports_counter().load(), 0u);
}

TEST_F(StateFileTest, DumpIsDueEvery1200Seconds) {
  EXPECT_FALSE(shared_->should_dump_persistent_state());
  shared_->set_last_persistent_dump(std::chrono::steady_clock::now() - std::chrono::seconds(1200));
  EXPECT_TRUE(shared_->should_dump_persistent_state());
  EXPECT_FALSE(shared_->should_dump_persistent_state());
}

}  // namespace
}  // namespace zoral::server
