#include "proto/describe/time_formatters.h"

#include <gtest/gtest.h>

namespace eventmodel::formatters {
namespace {

Timestamp Ts(int64_t seconds, int32_t nanos) {
  Timestamp t;
  t.set_seconds(seconds);
  t.set_nanos(nanos);
  return t;
}

Duration Dur(int64_t seconds, int32_t nanos) {
  Duration d;
  d.set_seconds(seconds);
  d.set_nanos(nanos);
  return d;
}

TEST(TimeFormatter, Format) {
  const TimeFormatter f;
  struct Case {
    Timestamp ts;
    std::string want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Ts(0, 0), "1970-01-01T00:00:00Z"},
           {Ts(1'700'000'000, 999'999'999), "2023-11-14T22:13:20Z"},
           {Ts(1'704'157'445, 0), "2024-01-02T01:04:05Z"},
           {Ts(0, 1'500'000'000), "1970-01-01T00:00:01Z"},  // nanos carried into seconds
           {Ts(0, -1), "1969-12-31T23:59:59Z"},
           {Ts(951'782'400, 0), "2000-02-29T00:00:00Z"},
       }) {
    const Timestamp* ref = &c.ts;
    auto text = f.Format(ref);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.want);
  }
  EXPECT_EQ(*f.Format(static_cast<const Timestamp*>(nullptr)), "");
  // Far beyond four-digit years still gives a text, not a failure.
  EXPECT_TRUE(f.Format(Ts(INT64_MAX, 999'999'999)).ok());
  EXPECT_TRUE(f.Format(Ts(INT64_MIN, -999'999'999)).ok());
  EXPECT_EQ(f.Format(int64_t{5}).error().message(), "bad time type");
  EXPECT_EQ(f.Format(static_cast<const Duration*>(nullptr)).error().message(), "bad time type");
}

TEST(TimeFormatter, Parse) {
  const TimeFormatter f;
  struct Case {
    std::string text;
    int64_t seconds;
    int32_t nanos;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"2024-01-02T03:04:05+02:00", 1'704'157'445, 0},
           {"2024-01-02T03:04:05.5Z", 1'704'164'645, 500'000'000},
           {"2024-01-02T03:04:05,123456789123Z", 1'704'164'645, 123'456'789},
           {"1970-01-01T00:00:00-00:30", 1800, 0},
           {"2024-02-29T00:00:00Z", 1'709'164'800, 0},
       }) {
    auto v = f.Parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().message();
    const auto& ts = std::get<Timestamp>(*v);
    EXPECT_EQ(ts.seconds(), c.seconds) << c.text;
    EXPECT_EQ(ts.nanos(), c.nanos) << c.text;
  }
  auto none = f.Parse("");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(*none));
  for (std::string_view bad : {"2024-01-02", "2024-01-02T03:04:05", "2024-01-02t03:04:05Z",
                               "2024-01-02T03:04:05z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
                               "2024-01-02T24:00:00Z", "2024-01-02T03:04:05.Z", "2024-01-02T03:04:05+0200",
                               "2024-01-02T03:04:05Z ", "24-01-02T03:04:05Z"}) {
    auto v = f.Parse(bad);
    ASSERT_FALSE(v.ok()) << bad;
    EXPECT_NE(v.error().message().find(std::string(bad)), std::string::npos) << v.error().message();
  }
}

TEST(DurationFormatter, Format) {
  const DurationFormatter f;
  struct Case {
    Duration d;
    std::string want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Dur(0, 0), "0s"},
           {Dur(-1, -500'000'000), "-1.5s"},
           {Dur(90, 0), "1m30s"},
           {Dur(3600, 0), "1h0m0s"},
           {Dur(1, 500'000'000), "1.5s"},
           {Dur(0, 1500), "1.5\u00b5s"},
           {Dur(0, 2'000'000), "2ms"},
           {Dur(0, 999), "999ns"},
           {Dur(5400, 1), "1h30m0.000000001s"},
           {Dur(INT64_MAX, 0), "2562047h47m16.854775807s"},  // saturated
           {Dur(INT64_MIN, 0), "-2562047h47m16.854775808s"},
       }) {
    const Duration* ref = &c.d;
    auto text = f.Format(ref);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.want);
  }
  EXPECT_EQ(*f.Format(static_cast<const Duration*>(nullptr)), "");
  EXPECT_EQ(f.Format(std::string("1s")).error().message(), "bad time type");
}

TEST(DurationFormatter, Parse) {
  const DurationFormatter f;
  struct Case {
    std::string text;
    int64_t seconds;
    int32_t nanos;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"1h30m", 5400, 0},
           {"-1.5s", -1, -500'000'000},
           {"0", 0, 0},
           {"-0", 0, 0},
           {"+2ms", 0, 2'000'000},
           {"1.5\u00b5s", 0, 1500},
           {"3\u03bcs", 0, 3000},
           {"7us", 0, 7000},
           {".5s", 0, 500'000'000},
           {"1m1.000000001s", 61, 1},
           {"2562047h47m16.854775807s", INT64_MAX / 1'000'000'000, 854'775'807},
           {"9223372036854775807ns", INT64_MAX / 1'000'000'000, 854'775'807},
           {"-9223372036854775808ns", INT64_MIN / 1'000'000'000, -854'775'808},
       }) {
    auto v = f.Parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().message();
    const auto& d = std::get<Duration>(*v);
    EXPECT_EQ(d.seconds(), c.seconds) << c.text;
    EXPECT_EQ(d.nanos(), c.nanos) << c.text;
  }
  auto none = f.Parse("");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(*none));
  for (std::string_view bad : {"90", "1x", "s", ".s", "1h 30m", "-", "2562047h47m16.854775808s", "1d",
                               "99999999999999999999ns", "9223372036854775808ns"}) {
    auto v = f.Parse(bad);
    ASSERT_FALSE(v.ok()) << bad;
    EXPECT_NE(v.error().message().find(std::string(bad)), std::string::npos) << v.error().message();
  }
}

}  // namespace
}  // namespace eventmodel::formatters
