#include "edr/core/log.h"

#include <gtest/gtest.h>

#include "edr/core/log_capture_for_test.h"
#include "edr/core/log_sinks.h"

namespace travik::log {
namespace {

TEST(Log, UnitIsLogUntilAWrappedLoggerIsInstalled) {
  {
    ScopedLogCapture capture(/*wrapped=*/false);
    Info("early {}", 1);
    ASSERT_EQ(capture.sink().Records().size(), 1u);
    EXPECT_EQ(capture.sink().Records()[0].logger, "travik.log");
  }
  ScopedLogCapture capture(/*wrapped=*/true);
  Info("late");
  EXPECT_EQ(capture.sink().Records()[0].logger, "travik.log_test");
}

TEST(Log, FacadeLevelsAndColours) {
  struct Case {
    void (*fn)();
    Level level;
    std::string colored;
  };
  for (const Case& c : std::initializer_list<Case>{
           {[] { Debug("m"); }, Level::kDebug, "m"},
           {[] { Info("m"); }, Level::kInfo, "m"},
           {[] { Success("m"); }, Level::kInfo, "\x1b[32mm\x1b[0m"},
           {[] { Warn("m"); }, Level::kInfo, "\x1b[33mm\x1b[0m"},  // a warning is an info record
           {[] { Err("m"); }, Level::kError, "\x1b[31mm\x1b[0m"},
       }) {
    for (int color : {0, 1}) {
      SetColorEnabledForTesting(color);
      ScopedLogCapture capture;
      c.fn();
      auto records = capture.sink().Records();
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].level, c.level);
      EXPECT_EQ(records[0].message, color ? c.colored : "m");
    }
  }
  SetColorEnabledForTesting(-1);
}

TEST(Log, NamedLoggers) {
  ScopedLogCapture capture;
  TravikPrefix("evfilter").Named("kql").Error("bad {}", "query");
  Logger().Named("plain").Info("x");
  auto records = capture.sink().Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].logger, "travik.evfilter.kql");
  EXPECT_EQ(records[0].level, Level::kError);
  EXPECT_EQ(records[1].logger, "plain");
}

TEST(Log, LevelPredicatesAndJournalPrefixes) {
  struct Case {
    Level level;
    bool error;
    std::string_view prefix, lower, upper;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Level::kDebug, false, "<7>", "debug", "DEBUG"},
           {Level::kInfo, false, "<6>", "info", "INFO"},
           {Level::kWarn, false, "<4>", "warn", "WARN"},
           {Level::kError, true, "<3>", "error", "ERROR"},
           {Level::kDPanic, true, "<0>", "dpanic", "DPANIC"},
           {Level::kPanic, true, "<0>", "panic", "PANIC"},
           {Level::kFatal, true, "<2>", "fatal", "FATAL"},
       }) {
    EXPECT_EQ(IsErrorLevel(c.level), c.error) << c.lower;
    EXPECT_EQ(IsInfoLevel(c.level), !c.error) << c.lower;
    EXPECT_EQ(JournaldLevelPrefix(c.level), c.prefix);
    EXPECT_EQ(LevelName(c.level), c.lower);
    EXPECT_EQ(LevelNameUpper(c.level), c.upper);
  }
  EXPECT_EQ(JournaldLevelPrefix(static_cast<Level>(42)), "");
}

TEST(Log, CallerIsTheLastDirectoryAndFile) {
  EXPECT_EQ(CallerText("/work/main/edr/core/work_pool.cc", 12), "core/work_pool.cc:12");
  EXPECT_EQ(CallerText("main.cc", 3), "main.cc:3");
}

TEST(Log, FatalEndsTheProcessWithStatusOne) {
  EXPECT_EXIT(Fatal("cannot go on: {}", "no config"), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace travik::log
