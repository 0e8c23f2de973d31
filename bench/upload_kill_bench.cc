// upload_kill_bench.cc — what survives SIGKILL: the agent's event pipeline
// (kill_loop_agent) produces numbered events at a steady rate with the
// management server down and is killed at random moments, again and again;
// then the server comes back, a last run drains the queue, and the events and
// reports that arrived are counted against what each run had sealed or had
// accepted. Figures:
//   lives              runs killed
//   posted             events the runs reported accepted
//   sealed_due         events sealed at least 1.5 s before their kill (the default bound and two disk ticks)
//   lost_sealed_due    of those, never arrived (must be 0)
//   lost_sealed_recent sealed later than that, never arrived
//   oldest_lost_sealed_ms  the longest a lost sealed batch had been sealed when its run was killed
//   lost_unsealed      accepted but not yet sealed (the batch being filled), never arrived
//   duplicates         events that arrived more than once
//   reports, lost_reports, duplicate_reports  engine reports accepted, lost, sent twice
// The second case keeps batches in memory (an hour's bound), as the queue did
// before sealed batches had a bound.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "edr/pipeline/pipeline_test_env.h"
#include "edr/pipeline/upload_queue.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace m = fakes::methods;

struct Life {
  int64_t posted = -1;  // last event the run reported accepted
  std::vector<std::pair<int64_t, Clock::time_point>> sealed;  // last event of each sealed batch
  std::vector<int64_t> reports;
  bool ready = false;
  bool drained = false;
};

// One run of the agent; its fd 3 is read line by line until it ends.
class Run {
 public:
  Run(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 3);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KILL_LOOP_AGENT, argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Run() {
    if (pid_ > 0) Kill();
    if (fd_ >= 0) ::close(fd_);
  }
  // Reads what arrived within `wait`.
  void Read(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    char buf[65536];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return;
    const auto now = Clock::now();
    pending_.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending_.find('\n')) != std::string::npos; pending_.erase(0, nl + 1)) {
      std::istringstream line(pending_.substr(0, nl));
      std::string what;
      int64_t seq = 0;
      line >> what >> seq;
      if (what == "ready") life.ready = true;
      if (what == "drained") life.drained = true;
      if (what == "posted") life.posted = std::max(life.posted, seq);
      if (what == "sealed") life.sealed.emplace_back(seq, now);
      if (what == "report") life.reports.push_back(seq);
    }
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    Read(0ms);  // what it said before it died
  }

  Life life;

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
};

void BM_KillLoop(benchmark::State& state) {
  const int lives = static_cast<int>(state.range(0));
  const auto bound = std::chrono::milliseconds(state.range(1));
  constexpr int kRate = 2000;  // events per second
  // By then a batch is due on disk under the default bound (plus two ticks of
  // the disk timer); the same line for both cases, so that they compare.
  constexpr auto kDue = 1500ms;
  travik::testing::PipelineEnv env;
  const std::string dir = (env.dir() / "agent").string();
  const std::string ca = (env.dir() / "ca" / "ca.pem").string();
  const std::string cert = (env.dir() / "client.bare").string(), key = (env.dir() / "client.key.bare").string();
  {
    auto ctx = env.MakeContext();
    auto config = ctx->Config.Current();
    std::ofstream(cert) << config->TlsClientCert;
    std::ofstream(key) << config->TlsClientKey;
  }
  auto args = [&](int64_t base, bool drain) {
    std::vector<std::string> a = {"kill_loop_agent", dir, std::to_string(env.port), ca, cert, key,
                                  std::to_string(base), std::to_string(kRate), std::to_string(bound.count())};
    if (drain) a.push_back("drain");
    return a;
  };

  std::mt19937 rng(20240611);
  std::vector<std::pair<Life, Clock::time_point>> killed;
  for (auto _ : state) {
    env.server->Shutdown();
    for (int i = 0; i < lives; ++i) {
      Run run(args(int64_t{i + 1} * 10000000, false));
      // Any moment: while starting, while filling a batch, while writing one.
      const auto kill_at = Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 4000)(rng));
      while (Clock::now() < kill_at) {
        run.Read(std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - Clock::now()) + 1ms);
      }
      const auto at = Clock::now();
      run.Kill();
      killed.emplace_back(run.life, at);
    }
    env.RestartServer();
    Run last(args(0, true));
    for (const auto give_up = Clock::now() + 300s; !last.life.drained && Clock::now() < give_up;) last.Read(500ms);
    if (!last.life.drained) state.SkipWithError("the queue did not drain");
  }

  std::map<std::string, int> arrived;
  for (const auto& call : env.server->Calls(m::kUploadEvents)) {
    for (const auto& e : static_cast<const travik::UploadBatch&>(*call.request).events()) ++arrived[e.event_id()];
  }
  std::map<std::string, int> reports_arrived;
  for (const auto& call : env.server->Calls(m::kUploadZoralReport)) {
    ++reports_arrived[static_cast<const travik::StoredReport&>(*call.request).report()];
  }
  int64_t posted = 0, due = 0, lost_due = 0, lost_recent = 0, lost_unsealed = 0, duplicates = 0;
  int64_t reports = 0, lost_reports = 0, duplicate_reports = 0, oldest_lost = 0;
  for (const auto& [_, n] : arrived) duplicates += n > 1 ? n - 1 : 0;
  for (const auto& [_, n] : reports_arrived) duplicate_reports += n > 1 ? n - 1 : 0;
  for (int i = 0; i < static_cast<int>(killed.size()); ++i) {
    const Life& life = killed[static_cast<size_t>(i)].first;
    const auto kill_at = killed[static_cast<size_t>(i)].second;
    const int64_t base = int64_t{i + 1} * 10000000;
    if (life.posted < base) continue;
    posted += life.posted - base + 1;
    int64_t sealed_to = base - 1;
    for (const auto& [last, when] : life.sealed) {
      const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - when);
      const bool is_due = age >= kDue;
      for (int64_t s = sealed_to + 1; s <= last; ++s) {
        const bool lost = !arrived.contains("kl-" + std::to_string(s));
        due += is_due;
        lost_due += is_due && lost;
        lost_recent += !is_due && lost;
        if (lost) oldest_lost = std::max(oldest_lost, age.count());
      }
      sealed_to = last;
    }
    for (int64_t s = sealed_to + 1; s <= life.posted; ++s) lost_unsealed += !arrived.contains("kl-" + std::to_string(s));
    for (int64_t r : life.reports) {
      ++reports;
      lost_reports += !reports_arrived.contains("{\"report\":" + std::to_string(r) + "}");
    }
  }
  state.counters["lives"] = static_cast<double>(killed.size());
  state.counters["posted"] = static_cast<double>(posted);
  state.counters["sealed_due"] = static_cast<double>(due);
  state.counters["lost_sealed_due"] = static_cast<double>(lost_due);
  state.counters["lost_sealed_recent"] = static_cast<double>(lost_recent);
  state.counters["lost_unsealed"] = static_cast<double>(lost_unsealed);
  state.counters["oldest_lost_sealed_ms"] = static_cast<double>(oldest_lost);
  state.counters["duplicates"] = static_cast<double>(duplicates);
  state.counters["reports"] = static_cast<double>(reports);
  state.counters["lost_reports"] = static_cast<double>(lost_reports);
  state.counters["duplicate_reports"] = static_cast<double>(duplicate_reports);
}
// Arguments: lives, disk bound in ms.
BENCHMARK(BM_KillLoop)->Args({30, 1000})->Args({30, 3600000})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
