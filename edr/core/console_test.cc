#include "edr/core/console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "edr/core/log_capture_for_test.h"

namespace travik {
namespace {

TEST(Console, AutoYesComesBeforeDisabled) {
  log::ScopedLogCapture capture;
  Console console{.AutoYes = true, .Disabled = true};
  EXPECT_TRUE(console.AskBoolF("Audit is running with pid: {}, would you like to stop one?", 42));
  EXPECT_TRUE(capture.sink().Contains("Audit is running with pid: 42, would you like to stop one? [y/n]: yes (auto)"));
}

TEST(Console, DisabledAnswersNoSilently) {
  log::ScopedLogCapture capture;
  std::istringstream in("yes\n");
  Console console{.AutoYes = false, .Disabled = true, .Reader = &in};
  EXPECT_FALSE(console.AskBool("stop?"));
  EXPECT_TRUE(capture.sink().Records().empty());
}

TEST(Console, ReadsOneAnswer) {
  struct Case {
    std::string input;
    bool answer;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"YES\n", true},
           {"y\n", true},
           {"Y\r\n", true},
           {"yep\n", false},
           {"no\n", false},
           {"", false},      // end of input
           {"yes", false},   // the input ended before the line did
       }) {
    log::ScopedLogCapture capture;
    std::istringstream in(c.input);
    Console console{.AutoYes = false, .Disabled = false, .Reader = &in};
    EXPECT_EQ(console.AskBool("stop?"), c.answer) << c.input;
    EXPECT_TRUE(capture.sink().Contains("stop?:"));
  }
}

}  // namespace
}  // namespace travik
