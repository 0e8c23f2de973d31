#include "edr/pipeline/make_event.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "edr/pipeline/pipeline_test_env.h"

namespace travik {
namespace {

namespace ep = qor::xdr::endpoint;
namespace lx = qor::xdr::endpoint::linux;

ep::Process ProcessWithEnvironment() {
  ep::Process p;
  p.set_process_id(42);
  p.set_cmdline("/bin/sh -c true");
  p.set_environment("HOME=/root");
  return p;
}

TEST(MakeEvent, OnlyAnEventType) {
  testing::FixedEndpointInfo info;
  const auto before = std::chrono::system_clock::now();
  auto made = MakeEvent(info, {lx::EVENT_TYPE_FILE_OPEN});
  const auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(made.ok()) << made.error().message();
  const ep::Event& e = *made;
  EXPECT_EQ(e.event_type(), 10100);
  ASSERT_EQ(e.event_id().size(), 36u);
  for (char c : e.event_id()) EXPECT_FALSE(c >= 'a' && c <= 'f') << e.event_id();
  EXPECT_EQ(e.event_id()[14], '4') << "a version 4 UUID";
  const auto t = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(e.time().seconds()) + std::chrono::nanoseconds(e.time().nanos())));
  EXPECT_GE(t, std::chrono::time_point_cast<std::chrono::seconds>(before));
  EXPECT_LE(t, after);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(e.host().name(), host);
  EXPECT_EQ(e.host().machine_id(), "machine-0001");
  EXPECT_FALSE(e.has_process());
  EXPECT_FALSE(e.has_parent_event_id());
  ASSERT_TRUE(e.has_data());
  EXPECT_EQ(e.data().platform_event_case(), ep::EventData::PLATFORM_EVENT_NOT_SET);
  EXPECT_NE(MakeEvent(info, {lx::EVENT_TYPE_FILE_OPEN})->event_id(), e.event_id());
}

TEST(MakeEvent, EachValueSetsTheFieldOfItsKind) {
  testing::FixedEndpointInfo info;
  ep::Event parent;
  parent.set_event_id("6F9619FF-8B86-4011-B42D-00C04FC964FF");
  google::protobuf::Timestamp stamp;
  stamp.set_seconds(1700000000);
  stamp.set_nanos(5);
  const Uuid16 uuid = {0x6f, 0x96, 0x19, 0xff, 0x8b, 0x86, 0x40, 0x11, 0xb4, 0x2d, 0x00, 0xc0, 0x4f, 0xc9, 0x64, 0xff};
  const ep::Process process = ProcessWithEnvironment();
  ep::EventData exec;
  exec.mutable_process_exec()->mutable_target()->set_process_id(43);

  struct Case {
    std::string name;
    std::vector<EventValue> values;
    std::function<void(const ep::Event&)> check;
  };
  const std::vector<Case> cases = {
      {"the later event type wins",
       {lx::EVENT_TYPE_FILE_OPEN, lx::EVENT_TYPE_PROCESS_EXITED},
       [](const ep::Event& e) { EXPECT_EQ(e.event_type(), 10201); }},
      {"UUID parent id is lower case",
       {lx::EVENT_TYPE_FILE_OPEN, uuid},
       [](const ep::Event& e) { EXPECT_EQ(e.parent_event_id(), "6f9619ff-8b86-4011-b42d-00c04fc964ff"); }},
      {"another event gives its id", {lx::EVENT_TYPE_FILE_OPEN, &parent},
       [&](const ep::Event& e) { EXPECT_EQ(e.parent_event_id(), parent.event_id()); }},
      {"text parent id", {lx::EVENT_TYPE_FILE_OPEN, std::string("parent-1")},
       [](const ep::Event& e) { EXPECT_EQ(e.parent_event_id(), "parent-1"); }},
      {"byte string carries an engine report", {lx::EVENT_TYPE_FILE_OPEN, ByteString{"{\"report\":1}"}},
       [](const ep::Event& e) { EXPECT_EQ(e.parent_event_id(), "{\"report\":1}"); }},
      {"parent text that is not UTF-8 is made valid", {lx::EVENT_TYPE_FILE_OPEN, ByteString{"a\xFF"}},
       [](const ep::Event& e) { EXPECT_EQ(e.parent_event_id(), "a\xEF\xBF\xBD"); }},
      {"timestamp message", {lx::EVENT_TYPE_FILE_OPEN, stamp},
       [](const ep::Event& e) {
         EXPECT_EQ(e.time().seconds(), 1700000000);
         EXPECT_EQ(e.time().nanos(), 5);
       }},
      {"wall-clock time",
       {lx::EVENT_TYPE_FILE_OPEN, std::chrono::system_clock::time_point(std::chrono::milliseconds(1500))},
       [](const ep::Event& e) {
         EXPECT_EQ(e.time().seconds(), 1);
         EXPECT_EQ(e.time().nanos(), 500000000);
       }},
      {"environment leaves the copy outside process creation", {lx::EVENT_TYPE_PROCESS_EXITED, &process},
       [](const ep::Event& e) {
         EXPECT_EQ(e.process().process_id(), 42);
         EXPECT_EQ(e.process().cmdline(), "/bin/sh -c true");
         EXPECT_FALSE(e.process().has_environment());
       }},
      {"environment travels with process creation", {lx::EVENT_TYPE_PROCESS_CREATED, &process, &exec},
       [](const ep::Event& e) {
         EXPECT_EQ(e.process().environment(), "HOME=/root");
         EXPECT_EQ(e.data().process_exec().target().process_id(), 43);
       }},
      {"absent values are skipped",
       {lx::EVENT_TYPE_FILE_OPEN, static_cast<const ep::Event*>(nullptr),
        static_cast<const ep::Process*>(nullptr)},
       [](const ep::Event& e) {
         EXPECT_FALSE(e.has_parent_event_id());
         EXPECT_FALSE(e.has_process());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = MakeEvent(info, c.values);
    ASSERT_TRUE(made.ok()) << made.error().message();
    c.check(*made);
  }
  EXPECT_EQ(process.environment(), "HOME=/root") << "the caller's record is untouched";
}

TEST(MakeEvent, RefusesWhatCannotBeAnEvent) {
  testing::FixedEndpointInfo info;
  struct Case {
    std::string name;
    std::vector<EventValue> values;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no values", {}, "Unspecified events type"},
      {"no event type", {std::string("parent")}, "Unspecified events type"},
      {"explicitly absent event data",
       {lx::EVENT_TYPE_FILE_OPEN, static_cast<ep::EventData*>(nullptr)},
       "Message without events prohibited"},
  };
  for (const Case& c : cases) {
    auto made = MakeEvent(info, c.values);
    ASSERT_FALSE(made.ok()) << c.name;
    EXPECT_EQ(made.error().message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace travik
