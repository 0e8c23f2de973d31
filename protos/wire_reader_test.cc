#include "protos/wire_reader.h"

#include <gtest/gtest.h>

#include "protos/codec_test_util.h"

namespace zoral::protos {
namespace {

using testing::unhex;

TEST(WireReader, ReadsVarintsByEveryPath) {
  struct Case {
    std::string_view input;  // hex; bytes after the varint stay unread
    uint64_t value;
    size_t used;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"7F", 127, 1},
           {"80 01", 128, 2},
           {"80 00", 0, 2},
           {"80 80 80 80 80 80 80 80 80 00", 0, 10},
           {"FF FF FF FF FF FF FF FF FF 01", UINT64_MAX, 10},
           {"96 01 FF FF FF FF FF FF FF FF FF FF", 150, 2},  // long input: the slice path
           {"80 80 80 80 10", 4294967296ull, 5},
       }) {
    const std::string bytes = unhex(c.input);
    WireInput in(bytes);
    uint64_t value = 0;
    ASSERT_TRUE(read_varint_value(in, value).ok()) << c.input;
    EXPECT_EQ(value, c.value) << c.input;
    EXPECT_EQ(bytes.size() - in.remaining(), c.used) << c.input;
  }
}

TEST(WireReader, RefusesBrokenVarints) {
  for (std::string_view input : {"", "80", "80 80", "FF FF FF FF FF FF FF FF FF 02",
                                 "FF FF FF FF FF FF FF FF FF FF FF", "FF FF FF FF FF FF FF FF FF 81 00"}) {
    const std::string bytes = unhex(input);
    WireInput in(bytes);
    uint64_t value = 0;
    auto s = read_varint_value(in, value);
    ASSERT_FALSE(s.ok()) << input;
    EXPECT_EQ(s.error().description, "invalid varint") << input;
  }
}

TEST(WireReader, SizesVarintsAndKeys) {
  EXPECT_EQ(varint_size(0), 1u);
  EXPECT_EQ(varint_size(127), 1u);
  EXPECT_EQ(varint_size(128), 2u);
  EXPECT_EQ(varint_size(16383), 2u);
  EXPECT_EQ(varint_size(16384), 3u);
  EXPECT_EQ(varint_size((1ull << 63) - 1), 9u);
  EXPECT_EQ(varint_size(1ull << 63), 10u);
  EXPECT_EQ(key_size(15), 1u);
  EXPECT_EQ(key_size(16), 2u);
  EXPECT_EQ(key_size(2047), 2u);
  EXPECT_EQ(key_size(2048), 3u);
  EXPECT_EQ(key_size(3004), 3u);
}

TEST(WireReader, ChecksUtf8LikeTheEngineText) {
  struct Case {
    std::string_view bytes;
    bool ok;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", true},
           {"61 62 63 64 65 66 67 68 69", true},
           {"C3 A9", true},
           {"F0 9D 84 9E", true},
           {"EF BF BF", true},
           {"C0 80", false},           // overlong
           {"ED A0 80", false},        // surrogate
           {"F4 90 80 80", false},     // past U+10FFFF
           {"E2 82", false},           // cut short
           {"61 61 61 61 61 61 61 FF", false},
           {"80", false},
       }) {
    const std::string bytes = unhex(c.bytes);
    EXPECT_EQ(is_utf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), c.ok) << c.bytes;
  }
}

}  // namespace
}  // namespace zoral::protos
