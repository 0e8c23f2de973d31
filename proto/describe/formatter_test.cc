#include "proto/describe/formatter.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "plugins/p2h/descriptor.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace eventmodel {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// Every field of every message reachable from `type`, once.
void CollectFields(const Descriptor* type, std::set<const Descriptor*>& seen,
                   std::vector<const FieldDescriptor*>& out) {
  if (!seen.insert(type).second) return;
  for (int i = 0; i < type->field_count(); ++i) {
    out.push_back(type->field(i));
    if (type->field(i)->message_type()) CollectFields(type->field(i)->message_type(), seen, out);
  }
}

TEST(FindFormatter, EveryFormatterTheSchemaNamesExists) {
  std::set<const Descriptor*> seen;
  std::vector<const FieldDescriptor*> fields;
  CollectFields(qor::xdr::endpoint::Event::descriptor(), seen, fields);
  int named = 0;
  for (const FieldDescriptor* f : fields) {
    const std::string& option = f->options().GetExtension(p2h::formatter);
    if (option.empty()) continue;
    ++named;
    EXPECT_NE(FindFormatter(option), nullptr) << f->full_name() << " names " << option;
  }
  EXPECT_GE(named, 25);
}

TEST(FindFormatter, FindsByOptionText) {
  const Formatter* hex = FindFormatter("formatters:HexFormatter[int64]");
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(*hex->Format(int64_t{-16}), "0x-10");
  const Formatter* prot = FindFormatter("linux_formatters:ProtFlagsFormatter[int32]");
  ASSERT_NE(prot, nullptr);
  EXPECT_EQ(*prot->Format(int32_t{2}), "PROT_WRITE");
  EXPECT_EQ(FindFormatter("HexFormatter[int64]"), nullptr);
  EXPECT_EQ(FindFormatter("formatters:HexFormatter[int16]"), nullptr);
  EXPECT_EQ(FindFormatter(""), nullptr);
}

}  // namespace
}  // namespace eventmodel
