#include "edr/state/docker.h"

#include <gtest/gtest.h>

#include "edr/state/system_state.h"
#include "edr/state/test_process_info.h"
#include "tests/support/temp_dir.h"

namespace travik::state {
namespace {
namespace pb = qor::xdr::endpoint;
using testing::FakeProcessInfo;

FakeProcessInfo InNs(int32_t pid, int32_t ppid, uint32_t mnt, uint32_t pidns) {
  FakeProcessInfo i;
  i.pid = pid, i.ppid = ppid, i.cli = "p";
  qor::xdr::endpoint::linux::Namespaces ns;
  ns.set_mnt(mnt);
  ns.set_pid(pidns);
  i.ns = ns;
  return i;
}

TEST(Docker, NoEngineAnswersNotFoundAtOnce) {
  test_support::TempDir dir;
  auto state = NewSystemState(pb::HASH_TYPE_256);
  auto client = std::make_shared<DockerClient>(dir / "docker.sock", state);
  EXPECT_FALSE(client->ReloadContainersCache().ok());
  auto self = *state->GetProcessByPid(getpid(), OptionCreate);
  EXPECT_FALSE(client->Contains(self).second);
}

TEST(Docker, FindsTheContainerOfAProcessByItsFirstProcess) {
  test_support::TempDir proc;
  // Root namespaces from a fixture pid 1.
  std::filesystem::create_directories(proc / "1/ns");
  std::filesystem::create_symlink("mnt:[100]", proc / "1/ns/mnt");
  std::filesystem::create_symlink("pid:[200]", proc / "1/ns/pid");
  StateOptions o;
  o.paths.proc = proc.path();
  auto state = NewSystemState(pb::HASH_TYPE_256, o);
  state->GetProcess(InNs(1, 0, 100, 200), OptionCreate);
  state->GetProcess(InNs(50, 1, 100, 200), OptionCreate);   // the runtime, on the host
  auto init = state->GetProcess(InNs(60, 50, 101, 201), OptionCreate);  // container's first process
  auto deep = state->GetProcess(InNs(61, 60, 101, 201), OptionCreate);
  EXPECT_TRUE(state->MaybeContained(deep->EndpointProcess()));
  EXPECT_TRUE(deep->EndpointProcess().linux().ns_changed().mnt());
  auto client = std::make_shared<DockerClient>(proc / "none.sock", state);
  client->SetCacheForTesting({{nlohmann::json::parse(R"({"Id":"c1","Names":["/web"],"Image":"nginx","ImageID":"sha256:1",
      "Command":"nginx","Created":1700000000,"State":"running","Status":"Up",
      "Ports":[{"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"}],
      "Mounts":[{"Type":"volume","Name":"v","Source":"/s","Destination":"/d","Driver":"local","Mode":"z","RW":true,"Propagation":""}]})"),
                               60}});
  for (const auto& record : {init, deep}) {
    auto [container, found] = client->Contains(record);
    ASSERT_TRUE(found);
    EXPECT_EQ(container.id(), "c1");
    EXPECT_EQ(container.names(0), "/web");
    EXPECT_EQ(container.ports(0).public_port(), 8080u);
    EXPECT_TRUE(container.mounts(0).rw());
  }
  // A first process missing from the cache: none, no error.
  client->SetCacheForTesting({});
  auto r = client->CheckCacheContains(deep);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  // Set on the state, the container fills new records of contained processes.
  client->SetCacheForTesting({{nlohmann::json{{"Id", "c2"}}, 60}});
  state->SetDockerClient(client);
  auto later = state->GetProcess(InNs(62, 60, 101, 201), OptionCreate);
  EXPECT_EQ(later->EndpointProcess().linux().docker().id(), "c2");
  auto host = state->GetProcess(InNs(70, 1, 100, 200), OptionCreate);
  EXPECT_FALSE(host->EndpointProcess().linux().has_docker());
}

}  // namespace
}  // namespace travik::state
