// timekeeper.h — keeps the wall-clock base of kernel record times right: when
// a record's time looks wrong it measures, inside the kernel, the wall clock
// beside the monotonic clock and installs the new base.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>

#include "edr/core/error.h"
#include "edr/plugins/bpf/event_channel.h"

namespace travik::bpf {

class BPFClient;

// Wall clock minus monotonic clock now, in nanoseconds.
int64_t BootOffsetNs();

class Timekeeper : public EventTimeChecker {
 public:
  // How long one measurement may wait for the kernel's clock record.
  static constexpr std::chrono::milliseconds kClockWait{1000};
  // How long a requester waits for its turn and its answer.
  static constexpr std::chrono::milliseconds kRequestWait{5000};

  explicit Timekeeper(BPFClient* client) : client_(client) {}
  ~Timekeeper() override;

  // Opens "timekeeper_map" and starts the work loop.
  Result<void> CreateEventChannel();
  // Stops the loop and closes the channel; requesters are answered.
  void Close();

  void CheckEventTime(const RawBPFEvent& event) override;
  void UpdateTime();
  // One measurement by the work loop; false when it did not answer in time.
  bool UpdateRequest();
  Result<void> onClockEvent(std::string_view record);

 private:
  struct Request {
    bool done = false;
  };
  void WorkLoop(std::stop_token stop);
  Result<void> handleRequest(std::stop_token stop);
  Result<void> enableTimekeeper();
  void disableTimekeeper();

  BPFClient* client_;
  std::unique_ptr<EventChannel> ch_;
  std::shared_mutex mx_;
  std::chrono::system_clock::time_point last_clock_change_{};

  std::mutex mu_;  // guards the two queues below and `closed_`
  std::condition_variable_any cv_;
  std::deque<std::shared_ptr<Request>> requests_;
  std::deque<std::string> records_;
  bool closed_ = false;
  std::jthread loop_;
};

}  // namespace travik::bpf
