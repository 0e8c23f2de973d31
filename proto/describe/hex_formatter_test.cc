#include "proto/describe/hex_formatter.h"

#include <gtest/gtest.h>

namespace eventmodel::formatters {
namespace {

TEST(HexFormatter, FormatsEveryIntegerType) {
  const HexFormatter<int64_t> f;
  struct Case {
    Value value;
    std::string want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {int64_t{0}, "0x0"},
           {int32_t{31}, "0x1f"},
           {uint64_t{255}, "0xff"},
           {int64_t{-16}, "0x-10"},
           {int64_t{-1}, "0x-1"},
           {int32_t{INT32_MIN}, "0x-80000000"},
           {int32_t{INT32_MAX}, "0x7fffffff"},
           {int64_t{INT64_MIN}, "0x-8000000000000000"},
           {uint64_t{UINT64_MAX}, "0xffffffffffffffff"},
           {int8_t{-128}, "0x-80"},
           {uint8_t{200}, "0xc8"},
           {int16_t{-2}, "0x-2"},
           {uint16_t{65535}, "0xffff"},
           {uint32_t{UINT32_MAX}, "0xffffffff"},
       }) {
    auto text = f.Format(c.value);
    ASSERT_TRUE(text.ok()) << c.want;
    EXPECT_EQ(*text, c.want);
  }
  for (const Value& bad : {Value{std::string("ff")}, Value{}, Value{true}, Value{1.0}}) {
    EXPECT_EQ(f.Format(bad).error().message(), "bad integral type") << TypeName(bad);
  }
}

template <class T>
void ExpectParses(std::string_view text, T want) {
  auto v = HexFormatter<T>().Parse(text);
  ASSERT_TRUE(v.ok()) << text << ": " << v.error().message();
  ASSERT_TRUE(std::holds_alternative<T>(*v)) << text << " gave " << TypeName(*v);
  EXPECT_EQ(std::get<T>(*v), want) << text;
}

template <class T>
void ExpectRefuses(std::string_view text, std::string_view error) {
  auto v = HexFormatter<T>().Parse(text);
  ASSERT_FALSE(v.ok()) << text;
  EXPECT_EQ(v.error().message(), error) << text;
}

TEST(HexFormatter, ParsesInTheFieldsType) {
  ExpectParses<uint64_t>("ff", 255);
  ExpectParses<uint64_t>("0xFF", 255);
  ExpectParses<int64_t>("0xff", 255);
  ExpectParses<int64_t>("0x-10", -16);
  ExpectParses<int64_t>("0x+10", 16);
  ExpectParses<int64_t>("0x7fffffffffffffff", INT64_MAX);
  ExpectParses<int64_t>("0x-8000000000000000", INT64_MIN);
  ExpectParses<int32_t>("7fffffff", INT32_MAX);
  ExpectParses<int32_t>("0x80000000", INT32_MIN);
  ExpectParses<int32_t>("0xffffffff", -1);
  ExpectParses<int32_t>("0x-1", -1);
  ExpectParses<int32_t>("0x-80000000", INT32_MIN);
  // What Format writes for an unsigned 64-bit value reads back.
  ExpectParses<uint64_t>("0xffffffffffffffff", UINT64_MAX);
  ExpectParses<uint64_t>("0x8000000000000000", uint64_t{1} << 63);
}

TEST(HexFormatter, RefusesTextAndNumbersThatDoNotFit) {
  ExpectRefuses<uint64_t>("", "parsing \"\": invalid syntax");
  ExpectRefuses<uint64_t>("0x", "parsing \"\": invalid syntax");
  ExpectRefuses<uint64_t>("0XFF", "parsing \"0XFF\": invalid syntax");
  ExpectRefuses<int32_t>("0X10", "parsing \"0X10\": invalid syntax");
  ExpectRefuses<int32_t>("-0x1", "parsing \"-0x1\": invalid syntax");
  ExpectRefuses<int64_t>("0x0x1", "parsing \"0x1\": invalid syntax");
  ExpectRefuses<int64_t>("0x 1", "parsing \" 1\": invalid syntax");
  ExpectRefuses<int64_t>("0x1_000", "parsing \"1_000\": invalid syntax");
  ExpectRefuses<int64_t>("0x-", "parsing \"-\": invalid syntax");
  ExpectRefuses<int64_t>("0x8000000000000000", "parsing \"8000000000000000\": value out of range");
  ExpectRefuses<uint64_t>("0x10000000000000000", "parsing \"10000000000000000\": value out of range");
  // A number outside the field's type is refused rather than cut to it.
  ExpectRefuses<int32_t>("0x100000000", "parsing \"100000000\": value out of range");
  ExpectRefuses<int32_t>("0x-80000001", "parsing \"-80000001\": value out of range");
  ExpectRefuses<uint64_t>("0x-1", "parsing \"-1\": value out of range");
}

TEST(HexFormatter, FormatReadsBack) {
  for (int32_t v : {0, 1, -1, INT32_MIN, INT32_MAX, 0x1234}) {
    const HexFormatter<int32_t> f;
    auto back = f.Parse(*f.Format(v));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(std::get<int32_t>(*back), v);
  }
  for (int64_t v : {int64_t{0}, int64_t{-16}, INT64_MIN, INT64_MAX}) {
    const HexFormatter<int64_t> f;
    EXPECT_EQ(std::get<int64_t>(*f.Parse(*f.Format(v))), v);
  }
  for (uint64_t v : {uint64_t{0}, UINT64_MAX}) {
    const HexFormatter<uint64_t> f;
    EXPECT_EQ(std::get<uint64_t>(*f.Parse(*f.Format(v))), v);
  }
}

}  // namespace
}  // namespace eventmodel::formatters
