#include "server/engine/worker.h"

#include <time.h>

#include <exception>
#include <sstream>
#include <thread>

#include "core/logging/log.h"
#include "core/logging/panic.h"

namespace zoral::server {
namespace {

constexpr size_t kStackSize = 8 * 1024 * 1024;

std::optional<uint64_t> thread_cpu_nanos() {
  timespec ts{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return std::nullopt;
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

std::string thread_id_debug() {
  std::ostringstream s;
  s << "ThreadId(" << std::this_thread::get_id() << ")";
  return s.str();
}

struct Body {
  Worker worker;
  std::string name;
  std::shared_ptr<std::atomic<bool>> ended;

  bool state_at_least_pausing() const { return static_cast<uint8_t>(worker.state->load()) >= 5; }

  void process_one(QueuedBatch item) {
    const SharedState& shared = worker.shared;
    const Settings& settings = shared.settings();
    HostKey key{item.key.machine_id, platform_from_monitor_or_default(item.batch.monitor())};
    HostLock host = shared.wait_lock_host(key);
    std::optional<uint64_t> cpu_start = thread_cpu_nanos();
    host->set_processed_at(std::chrono::system_clock::now());
    bool extra = settings.core.engine.enable_extra_reports.value_or(false);
    auto wall_start = std::chrono::steady_clock::now();
    PluginsLiveConfig live = shared.get_liveconfig_for_plugins();
    ProcessOptions options{settings.test, extra, &live, &shared.buried_in_time()};
    auto result = host->process(item.batch, options);
    // Whatever the outcome, the host's awaited requests move into the shared count.
    struct AwaitRequests {
      const SharedState& shared;
      HostContext& host;
      ~AwaitRequests() { shared.add_await_requests(host.take_await_requests()); }
    } await_requests{shared, *host};
    if (!result) {
      log::error("[machine_id: {}] Unable to process events: {}", item.batch.machine_id(), result.error().to_string());
      return;
    }
    if (!*result) return;
    ProcessOutput& out = **result;
    auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wall_start);
    shared.push_marks(std::move(out.marks));
    shared.push_requests(std::move(out.requests));
    shared.push_solvane_verdicts(std::move(out.verdicts));
    shared.raw_events().fetch_add(out.external_events);
    shared.internal_events().fetch_add(out.internal_events);
    shared.add_worker_batch(worker.number, out.external_events);
    shared.reports_counter().fetch_add(out.positive_reports);
    std::optional<uint64_t> cpu;
    if (cpu_start) {
      if (auto end = thread_cpu_nanos()) cpu = *end - *cpu_start;
    }
    shared.add_worker_cpu_time(worker.number, cpu);
    uint64_t timeout_ms = settings.core.engine.long_batch_timeout;
    // A timeout too large for nanoseconds switches the rule off.
    if (cpu && timeout_ms <= UINT64_MAX / 1000000 && *cpu > timeout_ms * 1000000) {
      std::string id = item.batch.first_event_id().value_or("Undefined Event ID");
      log::info("[machine_id: {}] Long batch (more than {} ms). Cert Name: {}, Monitor: {}, First Event ID: {}",
                item.batch.machine_id(), timeout_ms, item.batch.cert_name(), item.batch.monitor(), id);
    }
    shared.add_exec_time_stats(out.exec_stats, static_cast<plugins::Nanos>(wall.count()));
  }

  void batch_loop() {
    const SharedState& shared = worker.shared;
    while (!state_at_least_pausing()) {
      if (shared.should_dump_persistent_state()) shared.dump_persistent_state(true);
      std::optional<QueuedBatch> item =
          shared.input_queue().recv_timeout(std::chrono::seconds(3), [this] { return state_at_least_pausing(); });
      if (item) process_one(std::move(*item));
    }
  }

  // A step of the worker's own, taken only when the state is still the one it acted on, so a
  // state the supervisor wrote meanwhile (a pause asked for while the worker was starting) is
  // never overwritten and lost.
  void advance(WorkerState from, WorkerState to) { worker.state->compare_exchange_strong(from, to); }

  void run() {
    StateCell& state = worker.state;
    for (;;) {
      switch (state->load()) {
        case WorkerState::Created:
          log::debug("{} created", name);
          advance(WorkerState::Created, WorkerState::Starting);
          break;
        case WorkerState::Starting:
          log::debug("{} starting", name);
          advance(WorkerState::Starting, WorkerState::Started);
          break;
        case WorkerState::Started:
          log::debug("{} started", name);
          advance(WorkerState::Started, WorkerState::Running);
          break;
        case WorkerState::Running: {
          bool panicked = false;
          std::string what;
          try {
            batch_loop();
          } catch (const std::exception& e) {
            panicked = true;
            what = e.what();
          } catch (...) {
            panicked = true;
            what = "unknown panic";
          }
          if (panicked) {
            // The host lock was released while unwinding; the batch is lost.
            log::error("thread '{}' panicked at '{}'", name, what);
            log::error("{} panicked in {}", name, thread_id_debug());
            state->store(WorkerState::Panicked);
          }
          break;
        }
        case WorkerState::Resuming:
          log::debug("{} resuming", name);
          log::info("{} resuming", name);
          advance(WorkerState::Resuming, WorkerState::Running);
          break;
        case WorkerState::Pausing:
          log::debug("{} pausing", name);
          log::info("{} pausing", name);
          advance(WorkerState::Pausing, WorkerState::Paused);
          break;
        case WorkerState::Paused:
        case WorkerState::BackupQueue:
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          break;
        case WorkerState::Stopping:
          log::debug("{} stopping", name);
          advance(WorkerState::Stopping, WorkerState::Stopped);
          break;
        case WorkerState::Stopped:
          log::debug("{} finished", name);
          return;
        case WorkerState::Panicked:
          log::error("{} panicked", name);
          return;
        default:
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          break;
      }
    }
  }
};

void* thread_main(void* arg) {
  std::unique_ptr<Body> body(static_cast<Body*>(arg));
  logging::set_current_thread_name(body->name);
  body->run();
  body->ended->store(true);
  return nullptr;
}

}  // namespace

WorkerHandle::WorkerHandle(WorkerHandle&& o) noexcept
    : state_(std::move(o.state_)), thread_(o.thread_), joinable_(o.joinable_), ended_(std::move(o.ended_)),
      number_(o.number_) {
  o.joinable_ = false;
}

WorkerHandle::~WorkerHandle() {
  if (joinable_) ::pthread_detach(thread_);
}

void WorkerHandle::join() {
  if (!joinable_) return;
  ::pthread_join(thread_, nullptr);
  joinable_ = false;
}

Result<std::unique_ptr<WorkerHandle>> Worker::start(Worker worker) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  StateCell state = worker.state;
  size_t number = worker.number;
  auto body = std::make_unique<Body>(Body{std::move(worker), "Worker " + std::to_string(number), ended});
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, kStackSize);
  pthread_t thread{};
  int rc = ::pthread_create(&thread, &attr, thread_main, body.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return Error::io(IoError{rc, {}});
  body.release();  // the thread owns it now
  return std::make_unique<WorkerHandle>(std::move(state), thread, std::move(ended), number);
}

}  // namespace zoral::server
