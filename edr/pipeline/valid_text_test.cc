#include "edr/pipeline/valid_text.h"

#include <gtest/gtest.h>

#include "qor/xdr/endpoint/core.pb.h"

namespace travik {
namespace {

namespace ep = qor::xdr::endpoint;

const std::string kBad = "x\xFF";
const std::string kFixed = "x\xEF\xBF\xBD";

TEST(MakeTextValid, RepairsEveryTextFieldAndNothingElse) {
  ep::DebugInfo trace;
  trace.add_stacktrace("main");
  trace.add_stacktrace(kBad);

  ep::NetworkInterface nic;
  nic.set_name(kBad);
  nic.add_addresses()->set_address("10.0.0.1");
  nic.add_addresses()->set_mask(kBad);  // explicit presence
  nic.set_vendor("ok");

  ep::DnsResourceRecord record;
  record.set_name(kBad);  // bytes: any content is valid
  record.set_type(kBad);

  ep::NetworkInterface clean;
  clean.set_name("eth0");
  clean.add_addresses()->set_address("::1");

  EXPECT_EQ(MakeTextValid(trace), 1);
  EXPECT_EQ(trace.stacktrace(0), "main");
  EXPECT_EQ(trace.stacktrace(1), kFixed);

  EXPECT_EQ(MakeTextValid(nic), 2);
  EXPECT_EQ(nic.name(), kFixed);
  EXPECT_EQ(nic.addresses(1).mask(), kFixed);
  EXPECT_FALSE(nic.addresses(0).has_mask()) << "repair sets nothing that was absent";

  EXPECT_EQ(MakeTextValid(record), 1);
  EXPECT_EQ(record.name(), kBad);
  EXPECT_EQ(record.type(), kFixed);

  const std::string before = clean.SerializeAsString();
  EXPECT_EQ(MakeTextValid(clean), 0);
  EXPECT_EQ(clean.SerializeAsString(), before);

  for (const google::protobuf::Message* m : std::initializer_list<const google::protobuf::Message*>{&trace, &nic, &record}) {
    std::unique_ptr<google::protobuf::Message> back(m->New());
    EXPECT_TRUE(back->ParseFromString(m->SerializeAsString())) << m->GetTypeName();
  }
}

}  // namespace
}  // namespace travik
