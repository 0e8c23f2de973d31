#include "core/records/time.h"

#include <gtest/gtest.h>

#include "core/records/expirable.h"

namespace zoral::types {
namespace {

struct Case {
  std::string_view input;
  std::string_view value_tree, buffered;  // "ok <json>" or the error
};

template <class T>
std::string via(const serde::Result<T>& r) {
  return r ? "ok " + serde::to_json(*r) : r.error().message();
}

TEST(Duration, ReadsStrictlyInBothFamilies) {
  for (const Case& c : std::initializer_list<Case>{
           {R"({"secs":1,"nanos":1500000000})", R"(ok {"secs":2,"nanos":500000000})", R"(ok {"secs":2,"nanos":500000000})"},
           {R"({"secs":18446744073709551615,"nanos":1000000000})", "overflow deserializing Duration", "overflow deserializing Duration"},
           {R"({"secs":18446744073709551615,"nanos":999999999})", R"(ok {"secs":18446744073709551615,"nanos":999999999})",
            R"(ok {"secs":18446744073709551615,"nanos":999999999})"},
           {R"({"secs":1,"nanos":0,"extra":1})", "unknown field `extra`, expected `secs` or `nanos`",
            "unknown field `extra`, expected `secs` or `nanos`"},
           {R"({"secs":1})", "missing field `nanos`", "missing field `nanos`"},
           {R"({})", "missing field `secs`", "missing field `secs`"},
           {R"({"secs":1,"secs":2,"nanos":0})", R"(ok {"secs":2,"nanos":0})", "duplicate field `secs`"},
           {R"([5,7])", R"(ok {"secs":5,"nanos":7})", R"(ok {"secs":5,"nanos":7})"},
           {R"([5])", "invalid length 1, expected struct Duration", "invalid length 1, expected struct Duration"},
           {R"([5,7,9])", "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
           {R"({"secs":1,"nanos":4294967296})", "invalid value: integer `4294967296`, expected u32",
            "invalid value: integer `4294967296`, expected u32"},
           {R"({"secs":-1,"nanos":0})", "invalid value: integer `-1`, expected u64", "invalid value: integer `-1`, expected u64"},
           {R"({"secs":1.0,"nanos":0})", "invalid type: floating point `1`, expected u64", "invalid type: floating point `1`, expected u64"},
           {R"("1s")", "invalid type: string \"1s\", expected struct Duration", "invalid type: string \"1s\", expected struct Duration"},
       }) {
    auto tree = serde::parse_json(c.input);
    EXPECT_EQ(via(serde::from_value_tree<Duration>(*tree)), c.value_tree) << c.input;
    EXPECT_EQ(via(serde::from_buffered<Duration>(*tree)), c.buffered) << c.input;
  }
}

TEST(SystemTime, RangeAndCarry) {
  for (const Case& c : std::initializer_list<Case>{
           {R"({"secs_since_epoch":9223372036854775807,"nanos_since_epoch":0})",
            R"(ok {"secs_since_epoch":9223372036854775807,"nanos_since_epoch":0})",
            R"(ok {"secs_since_epoch":9223372036854775807,"nanos_since_epoch":0})"},
           {R"({"secs_since_epoch":9223372036854775808,"nanos_since_epoch":0})", "overflow deserializing SystemTime",
            "overflow deserializing SystemTime"},
           {R"({"secs_since_epoch":18446744073709551615,"nanos_since_epoch":4294967295})",
            "overflow deserializing SystemTime epoch offset", "overflow deserializing SystemTime epoch offset"},
           {R"({"secs_since_epoch":1,"nanos_since_epoch":1500000000})",
            R"(ok {"secs_since_epoch":2,"nanos_since_epoch":500000000})",
            R"(ok {"secs_since_epoch":2,"nanos_since_epoch":500000000})"},
           {R"({"secs_since_epoch":1,"nanos_since_epoch":0,"zone":"UTC"})",
            "unknown field `zone`, expected `secs_since_epoch` or `nanos_since_epoch`",
            "unknown field `zone`, expected `secs_since_epoch` or `nanos_since_epoch`"},
           {R"([1])", "invalid length 1, expected struct SystemTime", "invalid length 1, expected struct SystemTime"},
           {R"(null)", "invalid type: null, expected struct SystemTime", "invalid type: null, expected struct SystemTime"},
       }) {
    auto tree = serde::parse_json(c.input);
    EXPECT_EQ(via(serde::from_value_tree<SystemTime>(*tree)), c.value_tree) << c.input;
    EXPECT_EQ(via(serde::from_buffered<SystemTime>(*tree)), c.buffered) << c.input;
  }
  auto t = serde::from_json<SystemTime>(R"({"secs_since_epoch":1,"zone":0})");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "unknown field `zone`, expected `secs_since_epoch` or `nanos_since_epoch` at line 1 column 28");
}

std::vector<std::string> g_notices;
void collect(std::string_view m) { g_notices.emplace_back(m); }

TEST(SystemTime, APointBeforeTheEpochIsWrittenAsTheEpochAndNoted) {
  serde::set_write_notice_sink(&collect);
  g_notices.clear();
  EXPECT_EQ(serde::to_json(SystemTime{0, 0}), R"({"secs_since_epoch":0,"nanos_since_epoch":0})");
  EXPECT_TRUE(g_notices.empty());
  std::vector<SystemTime> dump{{-1, 999999999}, {5, 1}};
  EXPECT_EQ(serde::to_json(dump), R"([{"secs_since_epoch":0,"nanos_since_epoch":0},{"secs_since_epoch":5,"nanos_since_epoch":1}])");
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_NE(g_notices[0].find("SystemTime must be later than UNIX_EPOCH"), std::string::npos);
  serde::set_write_notice_sink(nullptr);
}

TEST(Validity, FiniteBodyForms) {
  for (const Case& c : std::initializer_list<Case>{
           {R"({"Finite":{"until":{"secs_since_epoch":3600,"nanos_since_epoch":0},"ttl":{"secs":600,"nanos":0},"x":1}})",
            R"(ok {"Finite":{"ttl":{"secs":600,"nanos":0},"until":{"secs_since_epoch":3600,"nanos_since_epoch":0}}})",
            R"(ok {"Finite":{"ttl":{"secs":600,"nanos":0},"until":{"secs_since_epoch":3600,"nanos_since_epoch":0}}})"},
           {R"({"Finite":{"until":{"secs_since_epoch":1,"nanos_since_epoch":0}}})", "missing field `ttl`", "missing field `ttl`"},
           {R"("Finite")", "invalid type: unit variant, expected struct variant", "invalid type: unit variant, expected struct variant"},
           {R"({"Finite":null})", "invalid type: null, expected struct variant", "invalid type: null, expected struct variant"},
           {R"({"Finite":[[1,0],[2,0]]})", "invalid type: sequence, expected struct variant",
            R"(ok {"Finite":{"ttl":{"secs":1,"nanos":0},"until":{"secs_since_epoch":2,"nanos_since_epoch":0}}})"},
           {R"({"Finite":[[1,0]]})", "invalid type: sequence, expected struct variant",
            "invalid length 1, expected struct variant Validity::Finite with 2 elements"},
       }) {
    auto tree = serde::parse_json(c.input);
    EXPECT_EQ(via(serde::from_value_tree<Validity>(*tree)), c.value_tree) << c.input;
    EXPECT_EQ(via(serde::from_buffered<Validity>(*tree)), c.buffered) << c.input;
  }
  Validity v = Validity::finite_for({10, 0}, {5, 0});
  EXPECT_FALSE(v.expired({15, 0}));  // until equal to now: not yet expired
  EXPECT_EQ(Validity::finite_for({10, 0}, {UINT64_MAX, 0}).finite->until.secs_since_epoch, INT64_MAX);
}

TEST(Expirable, DeepSizeCountsAFixedValidity) {
  Expirable<std::string> e{std::string(64, 'x'), Validity::infinite()};
  EXPECT_EQ(serde::deep_size_of(e), sizeof(e) + e.value.capacity() + 1 + 32);
}

}  // namespace
}  // namespace zoral::types
