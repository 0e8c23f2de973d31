#include "edr/core/event_processing_result.h"

#include <gtest/gtest.h>

namespace travik {
namespace {

TEST(EventProcessingResult, SevenLetterText) {
  struct Case {
    uint64_t bits;
    std::string text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, "_______"},
           {1, "a______"},
           {2, "_P_____"},
           {4, "__N____"},
           {72, "___D__F"},
           {64, "______F"},
           {128, "_______"},  // sending at once has no letter
           {127, "aPNDATF"},
           {129, "a______"},
       }) {
    EXPECT_EQ(EventProcessingResult{c.bits}.String(), c.text) << c.bits;
  }
}

}  // namespace
}  // namespace travik
