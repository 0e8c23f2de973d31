#include "edr/plugins/bpf/timekeeper.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "edr/core/log.h"
#include "edr/plugins/bpf/client.h"
#include "edr/plugins/bpf/include/qor_records.h"
#include "edr/plugins/bpf/record_view.h"

namespace travik::bpf {
using namespace ::travik::log;

namespace {
constexpr int64_t kSecond = 1000000000;
constexpr int64_t kSkewLimit = 5 * kSecond;

// The kernel's clock readers, and the system-call pair that stands in for
// them where kprobes are missing. Only the ones this kernel uses are known to
// the module client; the others are skipped by name.
constexpr const char* kClockProbes[] = {
    "kprobe_ktime_get_coarse_real_ts64", "kretprobe_ktime_get_coarse_real_ts64", "kretprobe_current_kernel_time64",
    "kretprobe_current_kernel_time",     "qor_raw_sys_enter_clock_gettime",      "qor_raw_sys_exit_clock_gettime",
};

int64_t WallNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * kSecond + ts.tv_nsec;
}

std::string DurationText(int64_t ns) { return fmt::format("{:.9f}s", static_cast<double>(ns) / kSecond); }
}  // namespace

int64_t BootOffsetNs() {
  timespec real{}, mono{};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  return (real.tv_sec - mono.tv_sec) * kSecond + real.tv_nsec - mono.tv_nsec;
}

Timekeeper::~Timekeeper() { Close(); }

Result<void> Timekeeper::CreateEventChannel() {
  auto on_record = [this](std::string_view rec) {
    std::lock_guard lock(mu_);
    records_.emplace_back(rec);
    cv_.notify_all();
  };
  auto on_lost = [](uint64_t n) { Debug("Timekeepeer channel lost {} events", n); };
  auto ch = EventChannel::NewPerfChannel(client_->Module(), "timekeeper_map", 32, on_record, on_lost);
  if (!ch) return ch.error();
  ch_ = std::move(*ch);
  ch_->Start(300);
  loop_ = std::jthread([this](std::stop_token stop) { WorkLoop(stop); });
  return {};
}

void Timekeeper::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  if (loop_.joinable()) {
    loop_.request_stop();
    loop_.join();
  }
  if (ch_) ch_->Close();
}

void Timekeeper::CheckEventTime(const RawBPFEvent& event) {
  const int64_t now = WallNs();
  const int64_t at = static_cast<int64_t>(MonotonicTimeBase.load()) +
                     static_cast<int64_t>(RecordView(event.bytes).Get<uint64_t>(offsetof(qor_event_header, ctime)));
  if (at > now || now - at > kSkewLimit) UpdateTime();
}

void Timekeeper::UpdateTime() {
  const auto now = std::chrono::system_clock::now();
  int64_t b = 0, base = 0;
  {
    std::shared_lock lock(mx_);
    if (now - last_clock_change_ < std::chrono::seconds(1)) return;
    b = BootOffsetNs();
    base = static_cast<int64_t>(MonotonicTimeBase.load());
  }
  if (base - b >= -kSkewLimit && base - b <= kSkewLimit) return;
  Debug("Skew detected, current base {}.{}, new base ({}) {}.{}, time update needed", base / kSecond, base % kSecond,
        DurationText(b - base), b / kSecond, b % kSecond);
  {
    std::unique_lock lock(mx_);
    last_clock_change_ = now;
  }
  (void)UpdateRequest();
}

bool Timekeeper::UpdateRequest() {
  auto req = std::make_shared<Request>();
  std::unique_lock lock(mu_);
  if (closed_) return false;
  requests_.push_back(req);
  cv_.notify_all();
  // Bounded: a reader that asks must go back to its channel in time.
  return cv_.wait_for(lock, kRequestWait, [&] { return req->done || closed_; }) && req->done;
}

void Timekeeper::WorkLoop(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested() && !closed_) {
    cv_.wait(lock, stop, [&] { return closed_ || !requests_.empty() || !records_.empty(); });
    if (stop.stop_requested() || closed_) break;
    if (requests_.empty()) {
      records_.clear();
      Debug("Timekeeper channel spurious event");
      continue;
    }
    auto req = requests_.front();
    requests_.pop_front();
    lock.unlock();
    auto r = handleRequest(stop);
    lock.lock();
    req->done = true;
    cv_.notify_all();
    if (!r) break;
  }
  // Whoever still waits is released.
  for (auto& r : requests_) r->done = true;
  requests_.clear();
  cv_.notify_all();
}

Result<void> Timekeeper::handleRequest(std::stop_token stop) {
  {
    std::lock_guard lock(mu_);
    records_.clear();  // earlier records answer no request
  }
  if (auto r = enableTimekeeper(); !r) {
    Err("Failed to enable timekeeper: {}", r.error().message());
    return {};
  }
  struct Disable {
    Timekeeper* t;
    ~Disable() { t->disableTimekeeper(); }
  } disable{this};
  std::string rec;
  const auto deadline = std::chrono::steady_clock::now() + kClockWait;
  while (rec.empty()) {
    // Where the clock comes from a real-time clock system call, make one:
    // the C library answers from user space without entering the kernel.
    timespec ts{};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, stop, std::chrono::milliseconds(10), [&] { return closed_ || !records_.empty(); });
    if (closed_ || stop.stop_requested()) return Error("Timekeeper channel closed");
    if (!records_.empty()) {
      rec = std::move(records_.front());
      records_.pop_front();
    } else if (std::chrono::steady_clock::now() >= deadline) {
      Err("Failed to set clock: {}", "no clock record in time");
      return {};
    }
  }
  if (auto r = onClockEvent(rec); !r) Err("Failed to set clock: {}", r.error().message());
  return {};
}

Result<void> Timekeeper::enableTimekeeper() {
  bpf_map* map = bpf_object__find_map_by_name(client_->Module(), "sent_clock");
  if (!map) return Error("map sent_clock not found");
  uint32_t key = 0;
  uint64_t zero = 0;
  if (bpf_map__update_elem(map, &key, sizeof(key), &zero, sizeof(zero), BPF_ANY) != 0)
    return ErrnoError("update sent_clock", errno);
  for (const char* name : kClockProbes) client_->AttachProbeByName(name);
  return {};
}

void Timekeeper::disableTimekeeper() {
  for (const char* name : kClockProbes) client_->DetachProbeByName(name);
}

Result<void> Timekeeper::onClockEvent(std::string_view record) {
  RecordView r(record);
  const uint64_t wall = r.Get<uint64_t>(sizeof(qor_event_header));
  const uint64_t mono = r.Get<uint64_t>(offsetof(qor_event_header, ctime));
  const uint64_t old = MonotonicTimeBase.load();
  if (wall != mono && wall - mono != old) {
    const uint64_t base = wall - mono;
    MonotonicTimeBase.store(base);
    Info("Monotonic time base updated: {} ~~> ({}) {}", old, DurationText(static_cast<int64_t>(base - old)), base);
    return {};
  }
  return Error("Clock was not updated");
}

}  // namespace travik::bpf
