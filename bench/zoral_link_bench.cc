// zoral_link_bench.cc — events per second from the engine link into a real
// zoral-server: queued by the plugin's event face, one gzip-compressed
// ProcessEvent call each over the unix socket; the time from handing the
// engine the exec of the test program to its report file on disk; and the
// time an idle engine takes to stop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "edr/plugins/zoral/zoral_worker.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using travik::zoral::ZoralWorker;

qor::xdr::endpoint::Event SampleEvent() {
  qor::xdr::endpoint::Event e;
  e.set_event_id("5B2C7E0A-3F39-4D5C-9A55-0C5E7A1B2C3D");
  e.set_event_type(1);
  e.set_cert_name("bench");
  e.mutable_host()->set_machine_id("BENCH-MACHINE");
  e.mutable_host()->set_name("bench-host");
  auto* p = e.mutable_process();
  p->set_cmdline("/usr/bin/python3 -m http.server 8080 --bind 127.0.0.1");
  return e;
}

// A real engine started by the link, writing reports under dir/reports.
std::shared_ptr<ZoralWorker> StartEngine(const test_support::TempDir& dir, benchmark::State& state) {
  std::filesystem::create_directories(dir / "cfg");
  std::ofstream(dir / "cfg" / "default.toml")
      << "test = false\n[logging]\nlog_path = \"" << (dir / "logs").string() << "\"\nlog_verbose = 1\njson_verbose = 1\n"
      << "[core.engine]\ncontext_path = \"" << (dir / "ctx").string() << "\"\n"
      << "whitelist_reload_interval = 60\nmigrations_tools_path = \"\"\nlong_batch_timeout = 1000\n"
      << "[core.engine.queue]\nglobal_in_memory_capacity = 10000000\n"
      << "[core.engine.suricata]\n[core.engine.user_rules]\n"
      << "[core.server]\nsocket = \"" << (dir / "zoral.sock").string() << "\"\npb_socket = \""
      << (dir / "pb.sock").string() << "\"\n"
      << "[plugins]\ndynsigma_skip_reload = true\nmark_filters_skip_reload = true\n"
      << "[plugins.reporting.file]\nreports_dir = \"" << (dir / "reports").string() << "\"\n";
  travik::zoral::WorkerEnv env;
  env.Config.ZoralPath = ZORAL_BIN;
  env.Config.UnixPath = (dir / "pb.sock").string();
  env.Config.ConfigDir = (dir / "cfg").string();
  env.Config.RunZoral = true;
  travik::zoral::WorkerOptions options;
  options.StopGrace = 30s;
  options.ConnectAttempts = 30;  // a loaded machine starts the engine slowly
  auto worker = *travik::zoral::NewZoralWorker(env, options);
  if (auto c = worker->ConnectToZoral(env.Config.UnixPath); !c) {
    state.SkipWithError(c.error().message().c_str());
    return nullptr;
  }
  return worker;
}

void BM_ZoralLinkProcessEvent(benchmark::State& state) {
  test_support::TempDir dir("zoral-link-bench");
  auto worker = StartEngine(dir, state);
  if (!worker) return;
  const auto event = SampleEvent();
  constexpr int kPerIteration = 1000;
  uint64_t posted = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPerIteration; ++i) {
      if (!worker->SendEventToZoral(event)) state.SkipWithError("queue refused an event");
    }
    posted += kPerIteration;
    while (worker->SentEvents() < posted) std::this_thread::sleep_for(50us);
  }
  state.SetItemsProcessed(static_cast<int64_t>(posted));
  state.counters["event_bytes"] = static_cast<double>(event.ByteSizeLong());
  worker->OnTerminate();
}
BENCHMARK(BM_ZoralLinkProcessEvent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

size_t ReportFiles(const std::filesystem::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) n += e.path().extension() == ".json";
  return n;
}

// Each iteration is a new host whose first event is the exec of the test
// program; it ends when that host's report file is in the reports directory.
void BM_ZoralExecToReportFile(benchmark::State& state) {
  test_support::TempDir dir("zoral-latency-bench");
  auto worker = StartEngine(dir, state);
  if (!worker) return;
  const auto reports = dir / "reports";
  uint64_t host = 0;
  for (auto _ : state) {
    ++host;
    qor::xdr::endpoint::Event e;
    char id[40];
    std::snprintf(id, sizeof id, "6C3D8F1B-4A4A-4E6D-8B66-%012llx", static_cast<unsigned long long>(host));
    e.set_event_id(id);
    e.set_event_type(10200);
    e.set_cert_name("bench");
    e.mutable_host()->set_machine_id("BENCH-LATENCY-" + std::to_string(host));
    e.mutable_time()->set_seconds(std::time(nullptr));
    e.mutable_process()->set_process_id(100);
    e.mutable_process()->set_process_uuid("parent-uid");
    auto* target = e.mutable_data()->mutable_process_exec()->mutable_target();
    target->set_process_id(4242);
    target->set_process_uuid("special-uid-" + std::to_string(host));
    target->mutable_image()->mutable_file()->set_path("/tmp/agent_special_test");
    target->set_cmdline("/tmp/agent_special_test");
    if (!worker->SendEventToZoral(e)) {
      state.SkipWithError("queue refused an event");
      break;
    }
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    bool timed_out = false;
    while (!timed_out && ReportFiles(reports) == 0) {
      timed_out = std::chrono::steady_clock::now() > give_up;
      std::this_thread::sleep_for(100us);
    }
    if (timed_out) {
      state.SkipWithError("no report file within 30 s");
      break;
    }
    state.PauseTiming();
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(reports, ec))
      if (f.path().extension() == ".json") std::filesystem::remove(f.path(), ec);
    state.ResumeTiming();
  }
  worker->OnTerminate();
}
BENCHMARK(BM_ZoralExecToReportFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The stop of an idle engine through the link: from SIGTERM to the engine having written its
// state and ended. Each iteration starts an engine first (not timed).
void BM_ZoralIdleStop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    test_support::TempDir dir("zoral-stop-bench");
    auto worker = StartEngine(dir, state);
    if (!worker) return;
    state.ResumeTiming();
    worker->OnTerminate();
    state.PauseTiming();
    worker.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ZoralIdleStop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

