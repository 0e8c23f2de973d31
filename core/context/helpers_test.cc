#include "core/context/helpers.h"

#include <gtest/gtest.h>

#include "core/context/plugin_host_impl.h"
#include "core/context/test_support.h"

namespace zoral::context {
namespace {

using namespace testing;
using types::events::Event;

constexpr std::int64_t kT0 = 1700000000;

TEST(LinuxHelpers, NamesTypesAndOrder) {
  struct Case { std::string_view type, name; };
  for (const Case& c : std::initializer_list<Case>{
           {"Info", "info_lin"}, {"Processes", "processes_lin"}, {"Groups", "groups_lin"},
           {"Connections", "net_connections_lin"}, {"Delayed", "delayed"}, {"Domains", "domains"},
           {"Solvane", "solvane"}, {"Requests", "requests"},
       }) {
    auto h = make_linux_helper(c.type);
    ASSERT_TRUE(h) << c.type;
    EXPECT_EQ(h->name(), c.name);
    EXPECT_EQ(h->type_name(), c.type);
    EXPECT_EQ(h->set_settings(sz::Value::object()).error().to_string(),
              "settings for " + std::string(c.name) + " were not set");
  }
  EXPECT_FALSE(make_linux_helper("info_lin"));
  EXPECT_FALSE(make_linux_helper("Monitor"));
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  load_linux_helpers(ctx);
  std::vector<std::string> order;
  for (const auto& [name, h] : ctx.plugins.helpers) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"delayed", "domains", "groups_lin", "info_lin", "net_connections_lin",
                                             "processes_lin", "requests", "solvane"}));
  // A helper's own value is its table's default, and reads back from its stored form.
  auto info = make_linux_helper("Info");
  EXPECT_TRUE(info->load_state(info->serialize_erased()));
  EXPECT_EQ(info->debug().substr(0, 29), R"(Info { machine_id: "unknown",)");
  EXPECT_EQ(info->heap_size(), 104u);
  EXPECT_FALSE(make_linux_helper("Processes")->load_state(sz::Value::string("x")));
}

TEST(LinuxHelpers, InfoTakesTheBootTimeFromHeartbeats) {
  auto heartbeat = [](std::optional<std::pair<std::int64_t, std::int32_t>> boot) {
    pb::Event e;
    e.set_event_id("hb");
    auto* hb = e.mutable_data()->mutable_heartbeat();
    if (boot) {
      hb->mutable_system()->mutable_boot_time()->set_seconds(boot->first);
      hb->mutable_system()->mutable_boot_time()->set_nanos(boot->second);
    }
    return e;
  };
  struct Case {
    std::string name;
    pb::Event event;
    bool handled;
    SystemTime expected;
  };
  const SystemTime before{5, 0};
  for (const Case& c : std::initializer_list<Case>{
           {"boot time", heartbeat(std::pair{kT0, 7}), true, {kT0, 7}},
           {"no system facts", heartbeat(std::nullopt), true, before},
           {"nanoseconds out of range", heartbeat(std::pair{kT0, 1'000'000'000}), true, before},
           {"before the epoch", heartbeat(std::pair{-1, 0}), true, before},
           {"process event", exit_event(agent_process("p", 9)), false, before},
       }) {
    HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
    ctx.generic().linux_part()->info.last_pc_start_time = before;
    ContextPluginHost host(ctx);
    auto info = make_linux_helper("Info");
    EXPECT_EQ(info->on_event(host, engine_event(c.event, kT0)), c.handled) << c.name;
    EXPECT_EQ(ctx.generic().linux_part()->info.last_pc_start_time, c.expected) << c.name;
  }
}

TEST(LinuxHelpers, SolvaneKeepsUploadedFilesUntilTheirVerdict) {
  auto& cap = LogCapture::get();
  cap.take();
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  ctx.generic().set_machine_id("m1");
  ContextPluginHost host(ctx);
  auto solvane = make_linux_helper("Solvane");
  auto uploaded = [](std::string path, bool with_ttl) {
    types::events::KindPayload<6>::type body;
    auto file = sz::parse_json(R"({"path":")" + path + R"(","hash":{"md5":"","sha1":")" + std::string(40, 'a') + R"("}})");
    body.value.set("file", std::move(*file));
    if (with_ttl) body.value.set("ttl", *sz::parse_json(R"({"secs":600,"nanos":0})"));
    Event e;
    e.meta.id = "up";
    e.meta.time = {kT0, 0};
    e.e = types::events::Events::make<6>(std::move(body));
    return e;
  };
  EXPECT_TRUE(solvane->on_event(host, uploaded("/tmp/x", true)));
  EXPECT_TRUE(solvane->on_event(host, uploaded("/tmp/y", false)));
  EXPECT_FALSE(solvane->on_event(host, engine_event(exit_event(agent_process("p", 9)), kT0)));
  const auto& files = ctx.generic().linux_part()->solvane.files;
  ASSERT_EQ(files.size(), 2u);
  std::size_t finite = 0;
  for (const auto& [key, entry] : files) finite += entry.validity.finite ? 1 : 0;
  EXPECT_EQ(finite, 1u);

  // A verdict hands the file over once, stamped with the host.
  auto& l = *ctx.generic().linux_part();
  const auto& key = files.begin()->first;
  l.solvane.file_verdicts[key] = SolvaneFileVerdictReport{std::nullopt, files.begin()->second.value.path,
                                                          std::string(40, 'a'), SolvaneFileVerdict::Delete};
  auto verdicts = host.take_file_verdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0].verdict, types::SolvaneFileVerdict::Delete);
  EXPECT_EQ(files.size(), 1u);
  EXPECT_TRUE(host.take_file_verdicts().empty());
}

}  // namespace
}  // namespace zoral::context
