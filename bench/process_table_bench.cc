// Process table: lookups and inserts per second, and the time to build the
// table at start on a host with about 2,000 processes (made here and reaped).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include "edr/state/system_state.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using namespace travik;
using namespace travik::state;
namespace pb = qor::xdr::endpoint;

struct Info final : ProcessInfo {
  int32_t pid = 0, ppid = 0;
  std::string GetCli() const override { return "bench"; }
  TimePoint GetCreateTime() const override { return TimePoint(std::chrono::seconds(1700000000)); }
  int64_t GetCreateTimeRaw() const override { return 0; }
  int32_t GetEGid() const override { return -1; }
  int32_t GetEUid() const override { return -1; }
  std::string GetEnv() const override { return "A=1"; }
  std::string GetExe() const override { return ""; }
  std::optional<pb::linux::Namespaces> GetNamespaces() const override { return std::nullopt; }
  int32_t GetPGid() const override { return pid; }
  int32_t GetPPid() const override { return ppid; }
  int32_t GetPid() const override { return pid; }
  uint64_t GetSelfExecId() const override { return 0; }
  int32_t GetSessionId() const override { return 0; }
};

// A state over an empty /proc, so records are built from the given facts only.
std::shared_ptr<SystemState> FixtureState() {
  static const test_support::TempDir empty("bench-proc");
  StateOptions o;
  o.paths.proc = empty.path();
  o.boot_id = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  return NewSystemState(pb::HASH_TYPE_256, o);
}

void BM_Lookup(benchmark::State& st) {
  auto state = FixtureState();
  const int n = static_cast<int>(st.range(0));
  for (int pid = 1; pid <= n; ++pid) {
    Info i;
    i.pid = pid;
    state->GetProcess(i, OptionCreate);
  }
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> pick(1, n);
  for (auto _ : st) benchmark::DoNotOptimize(state->GetProcessByPid(pick(rng), 0));
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Lookup)->Arg(2000)->Arg(8192);

void BM_LookupParallel(benchmark::State& st) {
  static std::shared_ptr<SystemState> state;
  if (st.thread_index() == 0) {
    state = FixtureState();
    for (int pid = 1; pid <= 8192; ++pid) {
      Info i;
      i.pid = pid;
      state->GetProcess(i, OptionCreate);
    }
  }
  std::mt19937 rng(st.thread_index());
  std::uniform_int_distribution<int> pick(1, 8192);
  for (auto _ : st) benchmark::DoNotOptimize(state->GetProcessByPid(pick(rng), 0));
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_LookupParallel)->Threads(4)->UseRealTime();

// Insert of a new record (built from the given facts) into a full table.
void BM_Insert(benchmark::State& st) {
  auto state = FixtureState();
  int32_t pid = 1;
  for (auto _ : st) {
    Info i;
    i.pid = pid++;
    benchmark::DoNotOptimize(state->GetProcess(i, OptionCreate));
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Insert);

// Fork copies: the cost the process monitor pays per fork.
void BM_Clone(benchmark::State& st) {
  auto state = FixtureState();
  Info i;
  i.pid = 1;
  auto parent = state->GetProcess(i, OptionCreate);
  int32_t pid = 2;
  for (auto _ : st) benchmark::DoNotOptimize(state->CloneProcess(pid++, parent));
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Clone);

// Builds the table from the real /proc with about 2,000 processes running.
void BM_BuildTableAtStart(benchmark::State& st) {
  const int want = static_cast<int>(st.range(0));
  std::vector<pid_t> children;
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
  int running = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    running += std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0])) ? 1 : 0;
  }
  for (int i = running; i < want; ++i) {
    pid_t pid;
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) break;  // bounded by the host's limits
    children.push_back(pid);
  }
  size_t built = 0;
  for (auto _ : st) {
    auto state = NewSystemState(pb::HASH_TYPE_256);
    if (!state->ReloadProcesses().ok()) st.SkipWithError("process listing failed");
    built = state->ProcessCount();
  }
  for (pid_t pid : children) ::kill(pid, SIGKILL);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  st.counters["processes"] = static_cast<double>(built);
  st.counters["spawned"] = static_cast<double>(children.size());
}
BENCHMARK(BM_BuildTableAtStart)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
