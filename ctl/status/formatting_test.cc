#include "ctl/status/formatting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace travik::ctl {
namespace {

TEST(BytesToHuman, UnitsChosenOnWholeShifts) {
  struct Case {
    uint64_t bytes;
    std::string_view text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, "0 B"},
           {1023, "1023 B"},
           {1024, "1.0 KiB"},
           {1536, "1.5 KiB"},
           {1048575, "1024.0 KiB"},
           {uint64_t{1} << 24, "16.0 MiB"},
           {uint64_t{5} << 30, "5.0 GiB"},
           {std::numeric_limits<uint64_t>::max(), "16.0 EiB"},
       }) {
    EXPECT_EQ(bytesToHuman(c.bytes), c.text) << c.bytes;
  }
}

TEST(FormatDuration, RoundsToTheLeadingUnitThenWritesDurationNotation) {
  constexpr int64_t us = 1000, ms = 1000 * us, s = 1000 * ms;
  struct Case {
    int64_t ns;
    std::string_view text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {1500 * ms, "2s"},
           {999 * ms, "999ms"},
           {1500, "2\u00b5s"},
           {0, "0s"},
           {90 * s, "1m30s"},
           {800, "800ns"},
           {1499 * us, "1ms"},
           {3600 * s, "1h0m0s"},
           {3723 * s + 400 * ms, "1h2m3s"},
           {-2500 * ms, "-3s"},
       }) {
    EXPECT_EQ(formatDuration(c.ns), c.text) << c.ns;
  }
}

TEST(DurationText, KeepsFractionsWithoutTrailingZeros) {
  constexpr int64_t us = 1000, ms = 1000 * us, s = 1000 * ms;
  struct Case {
    int64_t ns;
    std::string_view text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {1500 * us, "1.5ms"},
           {250 * us, "250\u00b5s"},
           {1500 * ms, "1.5s"},
           {59 * s, "59s"},
           {60 * s, "1m0s"},
           {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
           {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
       }) {
    EXPECT_EQ(DurationText(c.ns), c.text) << c.ns;
  }
  EXPECT_EQ(RoundDuration(std::numeric_limits<int64_t>::max(), s), std::numeric_limits<int64_t>::max());
}

TEST(StatusMessage, ColoursValuesOnlyWhenAskedAndNamesEmptyOnes) {
  EXPECT_EQ(StatusMessage(true, "Status: ").Green("Active").Submenu(0), "Status: \x1b[32mActive\x1b[0m");
  EXPECT_EQ(StatusMessage(false, "Status: ").Green("Active").Submenu(1), "    Status: Active");
  EXPECT_EQ(StatusMessage(false, "Machine ID: ").Blue("{}", "").str(), "Machine ID: <unavailable>");
  EXPECT_EQ(StatusMessage(true).Plain("{}", 7).str(), "\x1b[0m7\x1b[0m");
  EXPECT_EQ(StatusMessage(false).Bold("{}", "100%done").Submenu(3), "            100%done");
}

}  // namespace
}  // namespace travik::ctl
