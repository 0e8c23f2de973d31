#include "core/context/linux_tables.h"

#include <gtest/gtest.h>

#include "core/context/host_context.h"
#include "core/context/test_support.h"
#include "core/shared/lin_proto_helper.h"

namespace zoral::context {
namespace {

using namespace testing;

TEST(Connections, KeyIsSymmetricToeplitzOfTheFlow) {
  types::Connection c;
  c.local_ip = "192.0.2.10";
  c.remote_ip = "198.51.100.20";
  c.local_port = 40000;
  c.remote_port = 443;
  c.protocol = "tcp";
  ASSERT_EQ(connection_hash(c), 317264617u);
  EXPECT_EQ(*connection_hash(c) >> 16, 4841u);
  types::Connection mirror = c;
  std::swap(mirror.local_ip, mirror.remote_ip);
  std::swap(mirror.local_port, mirror.remote_port);
  EXPECT_EQ(connection_hash(mirror), 317264617u);
  c.local_ip = "localhost";
  EXPECT_FALSE(connection_hash(c));
}

TEST(Connections, StoresRefreshesAndTags) {
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  auto& l = *ctx.generic().linux_part();
  pb::Process p = agent_process("p1", 100);
  run_helpers(ctx, engine_event(exit_event(agent_process("other", 5)), 1));  // unrelated
  l.processes.add(types::linux::LinProtoHelper::process(pb::Event(), p));
  struct Case { std::string remote; int rport; int direction; ConnDirection stored; std::set<std::string> tags; };
  for (const Case& c : std::initializer_list<Case>{
           {"198.51.100.20", 443, 0, ConnDirection::Out, {"conn_in", "conn_out"}},
           {"198.51.100.21", 50000, 0, ConnDirection::In, {"conn_in", "conn_out"}},
           {"198.51.100.22", 65535, 0, ConnDirection::Out, {"conn_in", "conn_out"}},
           {"198.51.100.23", 22, 2, ConnDirection::In, {"conn_in", "conn_out"}},
       }) {
    run_helpers(ctx, engine_event(connect_event(p, "192.0.2.10", 40000, c.remote, c.rport, c.direction), 1000));
    types::Connection flow{"", c.remote, c.rport, "192.0.2.10", 40000, "tcp", {}, {}};
    auto it = l.connections.connections.find(*connection_hash(flow) >> 16);
    ASSERT_NE(it, l.connections.connections.end()) << c.remote;
    EXPECT_EQ(it->second.value.direction, c.stored) << c.remote;
    EXPECT_EQ(*l.processes.find("p1")->tags, c.tags) << c.remote;
  }
  // The same flow again only moves the deadline.
  std::size_t before = l.connections.connections.size();
  run_helpers(ctx, engine_event(connect_event(p, "192.0.2.10", 40000, "198.51.100.20", 443, 1), 2000));
  EXPECT_EQ(l.connections.connections.size(), before);
  EXPECT_FALSE(l.connections.find_by_pid(7));
  EXPECT_EQ(l.connections.find_by_pid(100)->size(), before);
}

TEST(Connections, DistinctFlowsWithOneKeyStaySeparate) {
  Connections t;
  types::Connection a{"", "198.51.100.20", 443, "192.0.2.10", 40000, "tcp", {}, {}};
  ASSERT_TRUE(t.add(a, 1, {10, 0}, true));
  std::uint32_t key = *connection_hash(a) >> 16;
  // Search a second flow whose key collides with the first.
  types::Connection b = a;
  for (std::uint32_t i = 1; i < (1u << 24); ++i) {
    b.local_ip = "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 0xFF) + "." + std::to_string(i & 0xFF);
    if (*connection_hash(b) >> 16 == key) break;
  }
  ASSERT_EQ(*connection_hash(b) >> 16, key);
  EXPECT_TRUE(t.add(b, 2, {20, 0}, true));
  EXPECT_EQ(t.connections.size(), 2u);
  EXPECT_EQ(t.connections.at(key).value.local_port, 40000u);
  EXPECT_EQ(t.connections.at(key).validity.finite->until.secs_since_epoch, 10 + 310);
}

TEST(Groups, CreationJoiningAndReservedPids) {
  auto& cap = LogCapture::get();
  cap.take();
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  auto& g = ctx.generic().linux_part()->groups;
  pb::Process shell = agent_process("sh", 400);
  run_helpers(ctx, engine_event(exec_event(shell, agent_process("a", 500), 500), 1));
  ASSERT_TRUE(g.get_group(500));
  EXPECT_EQ(*g.get_group_leader_uid(500), "a");
  g.get_mut_group(500)->tags.insert("conn_out");
  run_helpers(ctx, engine_event(exec_event(shell, agent_process("b", 501), 500), 2));
  EXPECT_EQ(g.get_group_id_by_process("b"), 500u);
  EXPECT_EQ(g.get_group(500)->tags.count("conn_out"), 1u);
  run_helpers(ctx, engine_event(exec_event(shell, agent_process("c", 502), 700), 3));
  EXPECT_EQ(*g.get_group_leader_uid(700), "c");
  // Group 0 through the parent, or a fresh group 0.
  run_helpers(ctx, engine_event(exec_event(shell, agent_process("d", 503, "b"), 0), 4));
  EXPECT_EQ(g.get_group_id_by_process("d"), 500u);
  run_helpers(ctx, engine_event(exec_event(shell, agent_process("e", 504, "nobody"), 0), 5));
  EXPECT_EQ(g.get_group_id_by_process("e"), 0u);
  // Reserved pid: warned, never grouped.
  run_helpers(ctx, engine_event(exec_event(shell, agent_process("init", 1), 1), 6));
  EXPECT_FALSE(g.get_group_id_by_process("init"));
  EXPECT_NE(cap.take().find("Encountered process with reserved pid: 1, unique_id: init"), std::string::npos);
  // Exit of one of two members keeps the group; of the last removes it everywhere.
  run_helpers(ctx, engine_event(exit_event(agent_process("c", 502)), 7));
  EXPECT_FALSE(g.get_group(700));
  EXPECT_FALSE(g.value.initial_process_in_group.count(700));
  run_helpers(ctx, engine_event(exit_event(agent_process("a", 500)), 8));
  EXPECT_TRUE(g.get_group(500));
  EXPECT_EQ(sz::to_json(GroupsFields<Group>{}), R"({"last_group_id":0})");
}

TEST(Processes, ExitedProcessesStay600SecondsThenLeaveWithTheirIndexes) {
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Linux);
  auto& l = *ctx.generic().linux_part();
  pb::Process old = agent_process("old", 42, "", "/usr/bin/x");
  pb::Process twin = agent_process("twin", 43, "", "/usr/bin/x");
  run_helpers(ctx, engine_event(exec_event(agent_process("sh", 9), old, 42), 100));
  run_helpers(ctx, engine_event(exec_event(agent_process("sh", 9), twin, 42), 100));
  run_helpers(ctx, engine_event(exit_event(old), 1000));
  ASSERT_FALSE(l.processes.find("old")->alive);
  pb::Process reuse = agent_process("new", 42);  // the pid is reused
  run_helpers(ctx, engine_event(exec_event(agent_process("sh", 9), reuse, 42), 1001));
  EXPECT_EQ(*l.processes.pid_index().at(42), "new");

  ctx.update({1600, 0});
  EXPECT_TRUE(l.processes.find("old"));
  ctx.update({1600, 1});
  EXPECT_FALSE(l.processes.find("old"));
  EXPECT_EQ(*l.processes.pid_index().at(42), "new");
  EXPECT_EQ(l.processes.image_index().at("/usr/bin/x").size(), 1u);
  EXPECT_FALSE(l.groups.get_group_id_by_process("old"));
}

TEST(Processes, EnvironmentAndChildren) {
  auto& cap = LogCapture::get();
  cap.take();
  Processes t;
  EXPECT_EQ(*t.env_set("x", "A", "1", true), "We received event ProcessEnvSet, but target process does not exist in context");
  LinuxProcess p;
  p.unique_id = "x";
  t.add(p);
  EXPECT_FALSE(t.env_set("x", "A", "1", false));
  EXPECT_FALSE(t.env_set("x", "A", "2", false));
  EXPECT_EQ(t.find("x")->environment->at("A"), "1");
  EXPECT_FALSE(t.env_set("x", "A", "2", true));
  EXPECT_EQ(t.find("x")->environment->at("A"), "2");

  LinuxProcess a, b;
  a.unique_id = "A"; a.parent_process_unique_id = "P";
  b.unique_id = "B"; b.parent_process_unique_id = "A";
  auto kids = Processes::children({a, b});
  EXPECT_EQ(kids["P"], std::vector<std::string>{"A"});
  EXPECT_EQ(kids["A"], std::vector<std::string>{"B"});
  EXPECT_TRUE(kids["B"].empty());

  pb::Event unset;
  unset.set_event_id("u1");
  *unset.mutable_process() = agent_process("ghost", 9);
  unset.mutable_data()->mutable_process_env_unset()->set_name("A");
  Processes u;
  types::events::Event ev = engine_event(unset, 1, "m9");
  u.processes().clear();
  // The event's own process is added first, so the unset finds it; a stored process without
  // environment is left as it is.
  EXPECT_TRUE(u.on_linux_event(ev));
  EXPECT_FALSE(u.find("ghost")->environment);
  EXPECT_EQ(cap.take().find("does not exist"), std::string::npos);
}

}  // namespace
}  // namespace zoral::context
