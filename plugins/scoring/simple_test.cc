#include <gtest/gtest.h>

#include "core/context/test_support.h"
#include "plugins/scoring/test_signatures.h"
#include "plugins/scoring/scoring.h"
#include "plugins/scoring/settings.h"

namespace zoral::plugins::scoring {
namespace {

using testing::StubHost;
using testing::FixedSignature;
using testing::mark_of;

// The store is process-wide: every test leaves it as it found it.
class SimpleScoring : public ::testing::Test {
 protected:
  void TearDown() override { set_simple_threshold(kSimpleDefaultThreshold); }
};

// A signature with its severity, and how many of its marks the host holds in which table.
struct Sig {
  std::int32_t severity;
  int active_marks = 1;
  int user_sigma_marks = 0;
  bool counts = true;  // whether the signature counts with its marks
};

TEST_F(SimpleScoring, ThreeFifthsOfTheSumAgainstAStrictThreshold) {
  struct Case {
    std::string name;
    std::vector<Sig> sigs;
    float threshold;
    float score;
    bool verdict;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"sum 83 below", {{30}, {25}, {28}}, 50.0F, 49.8F, false},
           {"sum 84 above", {{84}}, 50.0F, 50.400002F, true},
           {"mixed signs", {{5}, {-3}}, 50.0F, 1.2F, false},
           {"nothing positive", {{-5}, {0}}, 50.0F, 0.0F, false},
           {"equal is not above", {{100}}, 60.0F, 60.0F, false},
           {"no marks, zero threshold", {}, 0.0F, 0.0F, false},
           {"no marks, negative threshold", {}, -1.0F, 0.0F, true},
           {"signatures without marks count 0", {{40, 0}, {20}}, 50.0F, 12.0F, false},
           {"user Sigma marks count when no active ones", {{90, 0, 2}}, 50.0F, 54.0F, true},
           {"a signature that does not count with its marks is 0", {{200, 2, 0, false}, {20}}, 10.0F, 12.0F, true},
           {"nothing counts", {{200, 1, 0, false}, {90, 0, 1, false}}, -1.0F, 0.0F, true},
       }) {
    set_simple_threshold(c.threshold);
    StubHost host;
    SignatureTable table;
    int n = 0;
    for (const Sig& s : c.sigs) {
      const std::string name = "sig_" + std::to_string(n++);
      table.add(std::make_unique<FixedSignature>(name, s.severity, s.counts));
      for (int i = 0; i < s.active_marks; ++i)
        host.table.insert_with_ttl(name, mark_of(name + std::to_string(i)), marks::Marks::ttl(),
                                   marks::Marks::active_ttl());
      for (int i = 0; i < s.user_sigma_marks; ++i)
        host.table.insert_user_sigma_mark(name, mark_of(name + "u" + std::to_string(i)));
    }
    auto report = make_simple()->score(host, {&table});
    ASSERT_TRUE(report) << c.name;
    EXPECT_EQ(report->score, c.score) << c.name;
    EXPECT_EQ(report->verdict, c.verdict) << c.name;
    EXPECT_EQ(report->name, "simple") << c.name;
    EXPECT_TRUE(report->consider) << c.name;
    EXPECT_FALSE(report->is_user_sigma) << c.name;
    EXPECT_FALSE(report->used_processes) << c.name;
  }
}

TEST_F(SimpleScoring, ValuesASignatureOncePerSet) {
  StubHost host;
  host.table.insert_with_ttl("dup", mark_of("a"), marks::Marks::ttl(), marks::Marks::active_ttl());
  SignatureTable own, module;
  own.add(std::make_unique<FixedSignature>("dup", 50));
  module.add(std::make_unique<FixedSignature>("dup", 50));
  auto report = make_simple()->score(host, {&own, &module});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->score, 60.0F);
  EXPECT_TRUE(report->verdict);
  // Scoring only reads: the host's marks are as they were.
  ASSERT_TRUE(host.table.get("dup"));
  EXPECT_EQ(host.table.get("dup")->size(), 1u);
}

TEST_F(SimpleScoring, ASumBeyondThirtyTwoBitsSaturates) {
  StubHost host;
  SignatureTable table;
  for (const std::string name : {"a", "b"}) {
    table.add(std::make_unique<FixedSignature>(name, std::numeric_limits<std::int32_t>::max()));
    host.table.insert_with_ttl(name, mark_of(name), marks::Marks::ttl(), marks::Marks::active_ttl());
  }
  auto report = make_simple()->score(host, {&table});
  ASSERT_TRUE(report);
  EXPECT_GT(report->score, 0.0F);
  EXPECT_TRUE(report->verdict);
}

TEST_F(SimpleScoring, RefusesOtherPlatformsWithOneErrorLine) {
  auto& cap = context::testing::LogCapture::get();
  struct Case {
    Platform platform;
    std::unique_ptr<Scoring> plugin;
    std::string name;
  };
  std::vector<Case> cases;
  cases.push_back({Platform::Windows, make_simple(), "Windows"});
  cases.push_back({Platform::Macos, make_simple(), "Macos"});
  cases.push_back({Platform::Macos, make_user_sigma(), "Macos"});
  for (auto& [platform, plugin, name] : cases) {
    cap.take();
    StubHost host(platform);
    SignatureTable table;
    EXPECT_FALSE(plugin->score(host, {&table})) << name;
    const std::string log = cap.take();
    EXPECT_NE(log.find(std::string("[machine_id: m1] Failed to invoke scoring: wrong platform, expected: Linux, got: ") +
                       name),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
  }
}

TEST_F(SimpleScoring, CommonOperations) {
  auto simple = make_simple();
  auto user = make_user_sigma();
  EXPECT_EQ(simple->name(), "simple");
  EXPECT_EQ(user->name(), "user_sigma");
  EXPECT_EQ(simple->debug(), "Simple");
  EXPECT_EQ(user->debug(), "UserSigma");
  EXPECT_EQ(simple->heap_size(), 0u);
  EXPECT_FALSE(simple->state_schema());
  EXPECT_TRUE(simple->load_state(serde::Value::object()).ok());
}

}  // namespace
}  // namespace zoral::plugins::scoring
