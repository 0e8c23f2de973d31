// procmon_bench.cc — cost of the process monitor under a burst of fork+exec:
// events per second through the sensor, and the wall-time ratio of the same
// burst with and without the sensor's probes attached. Needs root.
//
// The machine this runs on is shared, so its load drifts: the burst is cut
// into rounds that alternate between probes detached and attached, and the
// ratio compares the sums. The sensor is loaded once; detaching its probes
// leaves nothing of it in the hooked paths.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "edr/plugins/procmon/client.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class CountingSink : public travik::EventController {
 public:
  void AcceptEvent(std::unique_ptr<qor::xdr::endpoint::Event> e) override {
    // Only the burst's own children: the host runs other programs meanwhile.
    if (e->event_type() == travik::procmon::kProcessExec && e->process().process_id() == getpid()) execs.fetch_add(1);
  }
  travik::ControllerState State() const override { return 1; }
  std::atomic<int64_t> execs{0};
};

struct BurstCost {
  double wall = 0;
  double cpu = 0;  // CPU seconds of the spawning thread and its children
};

double CpuSeconds() {
  rusage self{}, children{};
  getrusage(RUSAGE_THREAD, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(self.ru_utime) + s(self.ru_stime) + s(children.ru_utime) + s(children.ru_stime);
}

BurstCost Burst(int n) {
  const auto start = Clock::now();
  const double cpu = CpuSeconds();
  char* argv[] = {(char*)"/bin/true", nullptr};
  char* envp[] = {nullptr};
  for (int i = 0; i < n; ++i) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp) == 0) waitpid(pid, nullptr, 0);
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpu};
}

void SetAttached(travik::procmon::Client& c, bool on) {
  for (int32_t type : {travik::procmon::kProcessExec, travik::procmon::kProcessExit,
                       travik::procmon::kProcessCredsChanged, travik::procmon::kProcessMmap,
                       travik::procmon::kProcessMprotect}) {
    if (on) (void)c.Module().EnableEvent(type);
    else c.Module().DisableEvent(type);
  }
}

void BM_ProcmonExecBurst(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  constexpr int kRounds = 8;
  for (auto _ : state) {
    std::stop_source stop;
    auto pool = travik::NewPoolOfWithContext(travik::kDefaultOrderingPoolSize, travik::kDefaultOrderingFlushPeriod,
                                             stop.get_token());
    CountingSink sink;
    travik::procmon::Options o;
    o.Context.OrderingPool = pool.get();
    o.State = travik::NewSystemState(qor::xdr::endpoint::HASH_TYPE_256);
    o.WorkingDir = std::filesystem::temp_directory_path();
    auto client = travik::procmon::Client::NewClient(std::move(o));
    if (!client.ok()) {
      state.SkipWithError(client.error().message().c_str());
      return;
    }
    travik::procmon::Client& c = **client;
    c.ConnectToController(&sink);
    (void)c.SetUpFiltering();
    (void)c.Module().EnableEvent(0);
    c.Scanner().Scan();
    (void)c.Module().AttachProbes();
    travik::WorkPool workers("procmon_bench");
    auto task = workers.StartWorker(std::shared_ptr<travik::Worker>(&c, [](travik::Worker*) {}));
    // The start-up probes (task-list walk, clock) are detached once their
    // work is done.
    c.Module().DisableEvent(0);
    BurstCost without, with;
    double sensor_wall = 0;
    for (int round = 0; round < kRounds; ++round) {
      SetAttached(c, false);
      BurstCost w = Burst(n / kRounds / 2);
      without.wall += w.wall, without.cpu += w.cpu;
      SetAttached(c, true);
      const int64_t before = sink.execs.load();
      const auto start = Clock::now();
      BurstCost s = Burst(n / kRounds / 2);
      with.wall += s.wall, with.cpu += s.cpu;
      // The round's events still on their way: wait (bounded) until the pool
      // hands them on, so that every round is counted whole.
      for (int i = 0; i < 250 && sink.execs.load() - before < n / kRounds / 2; ++i) std::this_thread::sleep_for(20ms);
      sensor_wall += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["execs_spawned_with"] = static_cast<double>(n / kRounds / 2 * kRounds);
    state.counters["execs_reported"] = static_cast<double>(sink.execs.load());
    state.counters["lost_records"] = static_cast<double>(c.LostRecords());
    state.counters["events_per_s"] = sink.execs.load() / sensor_wall;
    state.counters["wall_ratio"] = with.wall / without.wall;
    state.counters["cpu_ratio"] = with.cpu / without.cpu;
    state.counters["burst_s_without"] = without.wall;
    state.counters["burst_s_with"] = with.wall;
    if (task) (*task)->Terminate();
    workers.Stop();
    c.Stop();
    stop.request_stop();
  }
}
BENCHMARK(BM_ProcmonExecBurst)->Arg(40000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
