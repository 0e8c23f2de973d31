#include "edr/core/log_repeats.h"

#include <gtest/gtest.h>

#include <spdlog/logger.h>

#include "edr/core/log_capture_for_test.h"

namespace travik::log {
namespace {

using namespace std::chrono_literals;

TEST(RepeatFilter, ALineRepeatedFromOnePlaceIsWrittenOncePerPeriod) {
  struct Step {
    int at_ms;
    std::string where, text;
    std::optional<std::string> written;
  };
  const std::string down = "Uploading error: rpc error: code = 14";
  for (const auto& [name, steps] : std::initializer_list<std::pair<std::string, std::vector<Step>>>{
           {"a down server retried every 100 ms",
            {{0, "a.cc:1", down, down},
             {100, "a.cc:1", down, std::nullopt},
             {200, "a.cc:1", down, std::nullopt},
             {9999, "a.cc:1", down, std::nullopt},
             {10000, "a.cc:1", down, down + " (and 3 more like this in the last 10 s)"},
             {20000, "a.cc:1", down, down}}},
           {"other texts and other places pass",
            {{0, "a.cc:1", "batch 1", "batch 1"},
             {1, "a.cc:1", "batch 2", "batch 2"},
             {2, "b.cc:9", "batch 1", "batch 1"},
             {3, "a.cc:1", "batch 1", std::nullopt}}},
       }) {
    RepeatFilter filter({10s, 16});
    const auto start = RepeatFilter::Clock::now();
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      EXPECT_EQ(filter.Pass(s.where, s.text, start + std::chrono::milliseconds(s.at_ms)), s.written)
          << name << ", step " << i;
    }
  }
}

TEST(RepeatFilter, RemembersABoundedNumberOfLines) {
  RepeatFilter filter({10s, 4});
  const auto start = RepeatFilter::Clock::now();
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(filter.Pass("a.cc:1", "line " + std::to_string(i), at(i))) << i;
  // The newest are still known; the oldest were forgotten and pass again.
  EXPECT_FALSE(filter.Pass("a.cc:1", "line 99", at(100)));
  EXPECT_TRUE(filter.Pass("a.cc:1", "line 0", at(101)));
}

// Through the sink: every level but debug and fatal is filtered, and each kept entry reaches
// every sink below.
TEST(RepeatFilterSink, FiltersRepeatsForEverySinkBelow) {
  auto first = std::make_shared<CaptureSink>();
  auto second = std::make_shared<CaptureSink>();
  spdlog::logger logger("t", std::make_shared<RepeatFilterSink>(std::vector<spdlog::sink_ptr>{first, second},
                                                                 RepeatFilter::Options{}));
  logger.set_level(spdlog::level::trace);
  const spdlog::source_loc here{"x.cc", 7, "f"};
  for (int i = 0; i < 5; ++i) {
    logger.log(here, spdlog::level::err, "server down");
    logger.log(here, spdlog::level::info, "retrying");
    logger.log(here, spdlog::level::debug, "detail");
  }
  for (const auto& sink : {first, second}) {
    int errors = 0, infos = 0, debugs = 0;
    for (const auto& r : sink->Records()) {
      errors += r.message == "server down";
      infos += r.message == "retrying";
      debugs += r.message == "detail";
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(infos, 1);
    EXPECT_EQ(debugs, 5);
  }
}

}  // namespace
}  // namespace travik::log
