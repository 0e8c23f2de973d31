#include "server/engine/batch.h"

#include <gtest/gtest.h>

namespace zoral::server {
namespace {

TEST(Batch, ReadsItsFieldsFromTheLine) {
  struct Case {
    std::string line, monitor, machine_id, raw;
    uint64_t events, bytes;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"events lin_m cert M1 [{\"Header\":1},{\"Header\":2}]\n\n", "lin_m", "M1",
            "[{\"Header\":1},{\"Header\":2}]", 2, 50},
           {"events  cert M2 [a b c]", "", "M2", "[a b c]", 0, 23},
           {"events m c M3 ", "m", "M3", "", 0, 14},
       }) {
    ASSERT_TRUE(Batch::has_five_fields(c.line)) << c.line;
    Batch b = Batch::from_string(c.line);
    EXPECT_EQ(b.monitor(), c.monitor) << c.line;
    EXPECT_EQ(b.machine_id(), c.machine_id) << c.line;
    EXPECT_EQ(b.raw_events(), c.raw) << c.line;
    EXPECT_EQ(b.calculate_size(), std::make_pair(c.events, c.bytes)) << c.line;
  }
  EXPECT_FALSE(Batch::has_five_fields("events m c M"));
}

TEST(Batch, FirstEventIdNeedsTheWholeIdAndOneByteMore) {
  std::string id = "0123456789abcdef0123456789abcdef0123";
  EXPECT_EQ(Batch::from_string("events m c M [{\"EventId\":\"" + id + "\"}]").first_event_id(), id);
  EXPECT_EQ(Batch::from_string("events m c M [{\"EventId\":\"" + id).first_event_id(), std::nullopt);
  EXPECT_EQ(Batch::from_string("events m c M []").first_event_id(), std::nullopt);
}

}  // namespace
}  // namespace zoral::server
