#include <gtest/gtest.h>

#include "core/serde/json.h"
#include "plugins/scoring/scoring.h"
#include "plugins/scoring/settings.h"

namespace zoral::plugins::scoring {
namespace {

serde::Value json(std::string_view text) {
  auto v = serde::parse_json(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : serde::Value::null();
}

class ScoringSettings : public ::testing::Test {
 protected:
  void TearDown() override {
    set_simple_threshold(kSimpleDefaultThreshold);
    set_user_sigma_threshold(kUserSigmaDefaultThreshold);
  }
};

TEST_F(ScoringSettings, SimpleStartsAtFiftyAndTakesReadableThresholds) {
  EXPECT_EQ(simple_threshold(), 50.0F);
  struct Case {
    std::string_view input;
    float threshold;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"threshold": 40})", 40.0F},
           {R"({"threshold": 12.5, "other": true})", 12.5F},
           {R"({"threshold": "7.25"})", 7.25F},
           {R"([33])", 33.0F},
           {R"({"threshold": 0.1})", 0.1F},
       }) {
    auto r = make_simple()->set_settings(json(c.input));
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().to_string();
    EXPECT_EQ(simple_threshold(), c.threshold) << c.input;
  }
}

TEST_F(ScoringSettings, RefusalsKeepThePreviousThreshold) {
  struct Case {
    std::string_view input;
    std::string_view error;
    bool simple_only;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({})", "missing field `threshold`", true},
           {R"({"other": 1})", "missing field `threshold`", true},
           {R"([])", "invalid length 0, expected struct Settings with 1 element", false},
           {R"({"threshold": 1, "threshold": 2})", "duplicate field `threshold`", false},
           {R"(null)", "expected struct Settings", false},
           {R"(true)", "expected struct Settings", false},
           {R"(5)", "expected struct Settings", false},
           {R"("x")", "expected struct Settings", false},
           {R"({"threshold": "abc"})", "threshold", false},
           {R"({"threshold": [1]})", "threshold", false},
       }) {
    set_simple_threshold(61.0F);
    set_user_sigma_threshold(17.0F);
    auto r = make_simple()->set_settings(json(c.input));
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().kind().tag(), ErrorKind::Tag::ConfigError) << c.input;
    EXPECT_NE(r.error().to_string().find(c.error), std::string::npos) << c.input << ": " << r.error().to_string();
    EXPECT_EQ(simple_threshold(), 61.0F) << c.input;
    auto u = make_user_sigma()->set_settings(json(c.input));
    EXPECT_EQ(u.ok(), c.simple_only) << c.input;
    if (!c.simple_only) {
      EXPECT_EQ(user_sigma_threshold(), 17.0F) << c.input;
    }
  }
}

TEST_F(ScoringSettings, UserSigmaReadsAMissingThresholdAsSixteen) {
  EXPECT_EQ(user_sigma_threshold(), 16.0F);
  struct Case {
    std::string_view input;
    float threshold;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"threshold": 3})", 3.0F},
           {R"({})", 16.0F},
           {R"({"threshold": null})", 16.0F},
           {R"([20.5])", 20.5F},
       }) {
    set_user_sigma_threshold(99.0F);
    auto r = make_user_sigma()->set_settings(json(c.input));
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().to_string();
    EXPECT_EQ(user_sigma_threshold(), c.threshold) << c.input;
  }
}

}  // namespace
}  // namespace zoral::plugins::scoring
