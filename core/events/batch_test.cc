#include "core/events/batch.h"

#include <gtest/gtest.h>

#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::types::events {
namespace {

TEST(Batch, TextFormFields) {
  struct Case { std::string line, monitor, cert, machine, raw; std::uint64_t count, size; };
  for (const Case& c : std::initializer_list<Case>{
           {"events lin c1 m1 [{\"Header\":{}}]\n\n", "lin", "c1", "m1", "[{\"Header\":{}}]", 1, 31},
           {"events lin c1 m1 [{\"Header\":1}, {\"Header\":2}]", "lin", "c1", "m1", "[{\"Header\":1}, {\"Header\":2}]", 2, 43},
           {"events  c1 m1 []", "", "c1", "m1", "[]", 0, 16},
           {"events lin c1 m1 ", "lin", "c1", "m1", "", 0, 17},
           {"events lin c1 m1 x\r\n", "lin", "c1", "m1", "x\r", 0, 20},
       }) {
    ASSERT_TRUE(Batch::has_five_fields(c.line)) << c.line;
    Batch b = Batch::from_string(c.line);
    EXPECT_EQ(b.monitor(), c.monitor) << c.line;
    EXPECT_EQ(b.cert_name(), c.cert) << c.line;
    EXPECT_EQ(b.machine_id(), c.machine) << c.line;
    EXPECT_EQ(b.raw_events(), c.raw) << c.line;
    EXPECT_EQ(b.count_events(), c.count) << c.line;
    EXPECT_EQ(b.calculate_size(), std::make_pair(c.count, static_cast<std::uint64_t>(c.line.size()))) << c.line;
  }
  EXPECT_FALSE(Batch::has_five_fields("events lin c1 m1"));
}

TEST(Batch, FirstEventId) {
  const std::string id = "0123456789abcdef0123456789abcdef0123";
  struct Case { std::string line; std::optional<std::string> id; };
  for (const Case& c : std::initializer_list<Case>{
           {"e m c id [{\"EventId\":\"" + id + "\"}]", id},
           {"e m c id [{\"EventId\":\"" + id, std::nullopt},
           {"e m c id [{\"EventId\":\"" + id + "\"", id},
           {"e m c id [{\"EventId\": \"" + id + "\"}]", "\"" + id.substr(0, 35)},
           {"e m c id []", std::nullopt},
       }) {
    EXPECT_EQ(Batch::from_string(c.line).first_event_id(), c.id) << c.line;
  }
}

TEST(Batch, ProtoForm) {
  ::qor::xdr::endpoint::Event e;
  Batch b = Batch::from_proto_event("lin_proto", "cert", "machine", e);
  EXPECT_EQ(b.monitor(), "lin_proto");
  EXPECT_EQ(b.cert_name(), "cert");
  EXPECT_EQ(b.machine_id(), "machine");
  EXPECT_EQ(b.raw_events(), "[]");
  EXPECT_EQ(b.count_events(), 1u);
  EXPECT_EQ(b.first_event_id(), std::optional<std::string>(""));
  EXPECT_EQ(b.calculate_size().second, 9 + 4 + 7 + sizeof(::qor::xdr::endpoint::Event));
}

}  // namespace
}  // namespace zoral::types::events
