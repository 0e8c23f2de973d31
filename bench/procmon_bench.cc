// procmon_bench.cc — cost of the process monitor under a burst of fork+exec:
// events per second through the sensor, and the wall-time ratio of the same
// burst with and without the sensor running. Needs root.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "edr/plugins/procmon/client.h"

namespace {
using namespace std::chrono_literals;

class CountingSink : public travik::procmon::EventSink {
 public:
  void PostEvent(std::unique_ptr<qor::xdr::endpoint::Event> e) override {
    if (e->event_type() == travik::procmon::kProcessExec) execs.fetch_add(1);
  }
  std::atomic<int64_t> execs{0};
};

double Burst(int n) {
  auto start = std::chrono::steady_clock::now();
  char* argv[] = {(char*)"/bin/true", nullptr};
  char* envp[] = {nullptr};
  for (int i = 0; i < n; ++i) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp) == 0) waitpid(pid, nullptr, 0);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ProcmonExecBurst(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double without = Burst(n);
    std::stop_source stop;
    auto pool = travik::NewPoolOfWithContext(travik::kDefaultOrderingPoolSize, travik::kDefaultOrderingFlushPeriod,
                                             stop.get_token());
    CountingSink sink;
    travik::procmon::Options o;
    o.Context.OrderingPool = pool.get();
    o.Sink = &sink;
    auto client = travik::procmon::Client::NewClient(std::move(o));
    if (!client.ok()) {
      state.SkipWithError(client.error().message().c_str());
      return;
    }
    (void)(*client)->Start();
    auto start = std::chrono::steady_clock::now();
    double with = Burst(n);
    // Events still on their way: wait (bounded) until the pool hands them on.
    for (int i = 0; i < 100 && sink.execs.load() < n; ++i) std::this_thread::sleep_for(100ms);
    double through = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["execs_reported"] = static_cast<double>(sink.execs.load());
    state.counters["lost_records"] = static_cast<double>((*client)->LostRecords());
    state.counters["events_per_s"] = sink.execs.load() / through;
    state.counters["wall_ratio"] = with / without;
    state.counters["burst_s_without"] = without;
    state.counters["burst_s_with"] = with;
    (*client)->Stop();
    stop.request_stop();
  }
}
BENCHMARK(BM_ProcmonExecBurst)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
