#include "proto/describe/enum_name.h"

#include <gtest/gtest.h>

#include "qor/xdr/endpoint/core.pb.h"
#include "qor/xdr/endpoint/linux/heartbeat.pb.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace eventmodel {
namespace {

namespace ep = qor::xdr::endpoint;

TEST(EnumName, NamedUnnamedAndNegative) {
  struct Case {
    const google::protobuf::EnumDescriptor* type;
    int number;
    std::string want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {ep::HashType_descriptor(), 1, "HASH_TYPE_SHA1"},
           {ep::HashType_descriptor(), 9, "9"},
           {ep::HashType_descriptor(), 0, "HASH_TYPE_UNSPECIFIED"},
           {ep::linux::EventType_descriptor(), 10203, "EVENT_TYPE_PROCESS_PTRACE"},
           {ep::linux::EventType_descriptor(), 10600, "10600"},
           {ep::linux::EventType_descriptor(), 0, "EVENT_TYPE_UNSPECIFIED"},
           {ep::linux::EventType_descriptor(), 10099, "10099"},
           {ep::linux::EventType_descriptor(), -1, "-1"},
           {ep::linux::SessionType_descriptor(), 6, "SESSION_TYPE_USER_PROCESS"},
           {ep::linux::PtraceRequest_descriptor(), 9999, "PTRACE_REQUEST_UNKNOWN"},
           {ep::linux::heartbeat::BpfProgramStatus_descriptor(), 1, "BPF_PROGRAM_STATUS_LOADED"},
           {ep::linux::heartbeat::BpfProgramStatus_descriptor(), 77, "77"},
           {ep::windows::EventType_descriptor(), 24, "24"},
           {ep::windows::EventType_descriptor(), 118, "EVENT_DIAGNOSTIC"},
           {ep::macos::EventType_descriptor(), 22000, "EVENT_TYPE_HEARTBEAT"},
       }) {
    EXPECT_EQ(EnumName(c.type, c.number), c.want) << c.type->full_name() << " " << c.number;
  }
  // The generated table gives the empty text where the value is undeclared.
  EXPECT_EQ(ep::linux::EventType_Name(static_cast<ep::linux::EventType>(10600)), "");
  EXPECT_EQ(EnumName(static_cast<ep::linux::EventType>(10600)), "10600");
  EXPECT_EQ(EnumName(ep::HASH_TYPE_MD5), "HASH_TYPE_MD5");
}

TEST(EnumHuman, GetHuman) {
  const ep::linux::EventType* none = nullptr;
  EXPECT_EQ(GetHuman(none), "NULL");
  EXPECT_EQ(GetHuman(static_cast<const ep::windows::EventType*>(nullptr)), "NULL");
  EXPECT_EQ(GetHuman(static_cast<const ep::macos::EventType*>(nullptr)), "NULL");
  for (int n : {1, 10113, 10600, -1}) {
    const auto v = static_cast<ep::linux::EventType>(n);
    EXPECT_EQ(GetHuman(&v), "BAD_VALUE") << n;
  }
  const auto ptrace = ep::linux::EVENT_TYPE_PROCESS_PTRACE;
  EXPECT_EQ(GetHuman(&ptrace), "EVENT_TYPE_PROCESS_PTRACE");
  const auto overriden = ep::linux::EVENT_TYPE_SYMBOL_OVERRIDEN;
  EXPECT_EQ(GetHuman(&overriden), "EVENT_TYPE_SYMBOL_OVERRIDEN");
  for (int n : {7, 8, 15, 16, 24, 121, 1999, 2002, -3}) {
    const auto v = static_cast<ep::windows::EventType>(n);
    EXPECT_EQ(GetHuman(&v), "BAD_VALUE") << n;
  }
  const auto yara = static_cast<ep::windows::EventType>(2000);
  EXPECT_EQ(GetHuman(&yara), "EVENT_TYPE_YARA_SCAN_FILE");
  for (int n : {4, 20006}) {
    const auto v = static_cast<ep::macos::EventType>(n);
    EXPECT_EQ(GetHuman(&v), "BAD_VALUE") << n;
  }
}

TEST(EnumHuman, AssignHumanTakesOnlyExactValueNames) {
  ep::linux::EventType v = ep::linux::EVENT_TYPE_LOG;
  AssignHuman(v, "EVENT_TYPE_FS_MOUNT");
  EXPECT_EQ(v, 10110);
  for (std::string_view text : {"event_type_fs_unmount", "FsUnmount", "10111", " EVENT_TYPE_FS_UNMOUNT", "",
                                "NULL", "BAD_VALUE", "MACOS_EVENT_TYPE_UNSPECIFIED"}) {
    AssignHuman(v, text);
    EXPECT_EQ(v, 10110) << text;
  }
  AssignHuman(v, "EVENT_TYPE_UNSPECIFIED");
  EXPECT_EQ(v, 0);

  auto mac = static_cast<ep::macos::EventType>(20002);
  AssignHuman(mac, "WINDOWS_EVENT_TYPE_UNSPECIFIED");
  EXPECT_EQ(mac, 20002);
  AssignHuman(mac, "MACOS_EVENT_TYPE_UNSPECIFIED");
  EXPECT_EQ(mac, 0);

  // A name both platforms have sets each enum's own number.
  ep::windows::EventType win{};
  AssignHuman(win, "EVENT_TYPE_FILE_OPEN");
  AssignHuman(mac, "EVENT_TYPE_FILE_OPEN");
  EXPECT_EQ(win, 45);
  EXPECT_EQ(mac, 21001);
}

template <class E>
void ExpectRoundTrips(const google::protobuf::EnumDescriptor* type, int expected_count) {
  EXPECT_EQ(type->value_count(), expected_count) << type->full_name();
  for (int i = 0; i < type->value_count(); ++i) {
    const E value = static_cast<E>(type->value(i)->number());
    const std::string human = GetHuman(&value);
    EXPECT_EQ(human, type->value(i)->name());
    E back = static_cast<E>(-12345);
    AssignHuman(back, human);
    EXPECT_EQ(back, value) << human;
  }
  const E bad = static_cast<E>(-12345);
  E kept = static_cast<E>(type->value(1)->number());
  AssignHuman(kept, GetHuman(&bad));
  EXPECT_EQ(kept, type->value(1)->number());
}

TEST(EnumHuman, EveryValueRoundTrips) {
  ExpectRoundTrips<ep::linux::EventType>(ep::linux::EventType_descriptor(), 53);
  ExpectRoundTrips<ep::windows::EventType>(ep::windows::EventType_descriptor(), 118);
  ExpectRoundTrips<ep::macos::EventType>(ep::macos::EventType_descriptor(), 23);
}

}  // namespace
}  // namespace eventmodel
