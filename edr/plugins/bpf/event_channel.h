// event_channel.h — reads one perf event array of an object: checks each
// record's framing, lets the timekeeper look at its time, and pushes it into
// the agent's ordering pool, which hands records to the sensor in time order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "edr/core/error.h"
#include "edr/core/ordering_pool.h"

struct bpf_object;
struct perf_buffer;
struct perf_event_header;

namespace travik::bpf {

// Wall-clock nanoseconds since the epoch at the monotonic clock's zero.
extern std::atomic<uint64_t> MonotonicTimeBase;

struct RawBPFEvent {
  std::string bytes;
  uint64_t GetCreateTime() const;  // MonotonicTimeBase + the header's CTime
  std::string GetDescription() const;
};

using ProcessEventCallback = std::function<void(const RawBPFEvent&)>;

// Whoever watches record times for clock changes (the timekeeper).
class EventTimeChecker {
 public:
  virtual ~EventTimeChecker() = default;
  virtual void CheckEventTime(const RawBPFEvent& event) = 0;
};
void SetTimeChecker(EventTimeChecker* checker);

class EventChannel {
 public:
  using RecordFn = std::function<void(std::string_view)>;
  using LostFn = std::function<void(uint64_t)>;

  ~EventChannel();
  // A channel whose records go to `on_record` (owners that read it themselves).
  static Result<std::unique_ptr<EventChannel>> NewPerfChannel(bpf_object* module, const std::string& name,
                                                              size_t pages, RecordFn on_record, LostFn on_lost = {},
                                                              size_t wakeup_bytes = 0);
  // A sensor channel: framing check, time check, then the ordering pool.
  static Result<std::unique_ptr<EventChannel>> NewEventChannel(bpf_object* module, const std::string& name,
                                                               size_t pages, int priority, Pool* pool,
                                                               ProcessEventCallback callback);

  // Starts the reader task; every poll waits at most `timeout_ms`.
  void Start(int timeout_ms);
  // Stops the reader and closes the perf buffer.
  void Close();

  const std::string& Name() const { return name_; }
  int Priority() const { return priority_; }
  uint64_t Lost() const { return lost_.load(); }
  uint64_t Received() const { return received_.load(); }

 private:
  EventChannel() = default;
  static int OnEvent(void* ctx, int cpu, perf_event_header* event);

  std::string name_;
  int priority_ = 0;
  perf_buffer* pb_ = nullptr;
  bool batched_ = false;
  RecordFn on_record_;
  LostFn on_lost_;
  std::atomic<uint64_t> lost_{0};
  std::atomic<uint64_t> received_{0};
  std::jthread reader_;
};

// The element the channels give the ordering pool.
class TimestampedRawEbpfEvent : public PoolElement {
 public:
  TimestampedRawEbpfEvent(RawBPFEvent event, std::shared_ptr<ProcessEventCallback> handle)
      : event_(std::move(event)), handle_(handle) {}
  uint64_t GetPriority() const override { return event_.GetCreateTime(); }
  void OnDisplaced(bool) override { (*handle_)(event_); }

 private:
  RawBPFEvent event_;
  std::shared_ptr<ProcessEventCallback> handle_;
};

std::string EventTypeConstantName(uint32_t type);

}  // namespace travik::bpf
