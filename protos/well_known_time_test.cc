#include "protos/well_known_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace zoral::protos {
namespace {

google::protobuf::Timestamp ts(int64_t s, int32_t n) {
  google::protobuf::Timestamp t;
  t.set_seconds(s);
  t.set_nanos(n);
  return t;
}

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(WellKnownTime, Normalize) {
  struct Case {
    int64_t s;
    int32_t n;
    int64_t want_s;
    int32_t want_n;
  };
  for (const Case& c : std::initializer_list<Case>{
           {5, 1500000000, 6, 500000000}, {5, -1, 4, 999999999}, {5, -1500000000, 3, 500000000},
           {0, -999999999, -1, 1}, {0, 999999999, 0, 999999999}, {kMax, 1000000000, kMax, 999999999},
           {kMin, -1000000000, kMin, 0}, {kMin, -1, kMin, 0}}) {
    auto t = ts(c.s, c.n);
    normalize(t);
    EXPECT_EQ(t.seconds(), c.want_s) << c.s << " " << c.n;
    EXPECT_EQ(t.nanos(), c.want_n) << c.s << " " << c.n;
  }
}

TEST(WellKnownTime, SystemTime) {
  auto half = to_system_time(ts(-1, 500000000));
  ASSERT_TRUE(half);
  EXPECT_EQ(half->tv_sec, -1);
  EXPECT_EQ(half->tv_nsec, 500000000);
  EXPECT_FALSE(to_system_time(ts(kMin, 0)));
  EXPECT_TRUE(to_system_time(ts(kMax, 999999999)));
}

TEST(WellKnownTime, Rfc3339Text) {
  struct Case {
    int64_t s;
    int32_t n;
    std::string_view text;
  };
  for (const Case& c : std::initializer_list<Case>{{0, 0, "1970-01-01T00:00:00Z"},
                                                   {-1, 0, "1969-12-31T23:59:59Z"},
                                                   {0, 500000000, "1970-01-01T00:00:00.500Z"},
                                                   {0, 1000, "1970-01-01T00:00:00.000001Z"},
                                                   {0, 1500, "1970-01-01T00:00:00.000001500Z"},
                                                   {0, 1000000000, "1970-01-01T00:00:01Z"},
                                                   {253402300800, 0, "+10000-01-01T00:00:00Z"},
                                                   {-62198755200, 0, "-0001-01-01T00:00:00Z"}}) {
    EXPECT_EQ(rfc3339_text(ts(c.s, c.n)), c.text);
  }
  bool clamped = false;
  EXPECT_EQ(rfc3339_text(ts(kMax, 0), &clamped), "+262142-12-31T23:59:59.999999999Z");
  EXPECT_TRUE(clamped);
}

TEST(WellKnownTime, Rfc3339Parse) {
  for (std::string_view text : {"2024-01-01 10:00:00+03:00", "2024-01-01T10:00:00+03:00", "2024-01-01t10:00:00+0300",
                                "2024-01-01T07:00:00Z", "2024-01-01T07:00:00 utc"}) {
    auto r = parse_rfc3339(text);
    ASSERT_TRUE(std::holds_alternative<google::protobuf::Timestamp>(r)) << text;
    EXPECT_EQ(std::get<0>(r).seconds(), 1704092400) << text;
  }
  struct Case {
    std::string_view text, kind;
  };
  for (const Case& c : std::initializer_list<Case>{{"2024-01-01", "TooShort"},
                                                   {"2024-01-01X10:00:00Z", "Invalid"},
                                                   {"2024-01-01T10:00:00Z later", "TooLong"},
                                                   {"2024-13-01T10:00:00Z", "OutOfRange"},
                                                   {"2023-02-29T10:00:00Z", "OutOfRange"}}) {
    auto r = parse_rfc3339(c.text);
    ASSERT_TRUE(std::holds_alternative<DateTimeParseError>(r)) << c.text;
    EXPECT_EQ(std::get<1>(r).kind, c.kind) << c.text;
  }
}

}  // namespace
}  // namespace zoral::protos
