// engine.h — the engine supervisor: owns the shared state and the one worker, starts it,
// pauses, resumes and stops it, restarts it under the same number when it died, and carries
// out the requests that the endpoints send through their handles.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "server/engine/shared_state.h"
#include "server/engine/worker.h"
#include "server/engine/worker_state.h"

namespace zoral::server {

enum class EngineCommand : uint8_t {
  Pause = 0,
  Resume = 1,
  Stop = 2,
  CurrentState = 3,
  ReloadWhitelist = 4,
  ReloadSuricata = 5,
  EnableSuricata = 6,
  DisableSuricata = 7,
  ReloadUserRules = 8,
  EnableUserRules = 9,
  DisableUserRules = 10,
};

struct EngineResponse {
  std::optional<WorkerState> state;  // none: Empty
  std::string debug() const;         // "Empty" or "State(Running)"
};
using EngineReply = std::variant<EngineResponse, std::string>;  // or the error text

// A one-slot channel of requests; each request carries its own reply slot.
class CommandChannel {
 public:
  class ReplySlot {
   public:
    void offer(EngineReply reply);
    void drop();  // the supervisor ended without answering
    // The reply; none when the request was dropped.
    std::optional<EngineReply> wait();

   private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<EngineReply> reply_;
    bool dropped_ = false;
  };
  struct Request {
    std::shared_ptr<ReplySlot> reply;
    EngineCommand command;
  };

  // Waits for the slot; false when the supervisor has ended.
  bool send(Request r);
  std::optional<Request> try_recv();
  void close();  // the supervisor has ended: pending and later requests fail

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Request> slot_;
  bool closed_ = false;
};

class Engine {
 public:
  static Engine from_settings(std::shared_ptr<const Settings> settings,
                              std::shared_ptr<const HostContextFactory> factory, std::string executable_hash);
  Engine(Engine&&) = default;

  const SharedState& shared() const { return shared_; }
  void main();  // the supervisor thread's body

 private:
  Engine(SharedState shared) : shared_(std::move(shared)) {}
  void start_worker(size_t number);
  void periodic_check();
  void handle(CommandChannel::Request& request);
  void pause_for_change();
  void resume_after_change();
  EngineReply set_user_rules(bool enabled);
  // Reads both whitelist files first; only a whitelist that loaded replaces the shared one.
  EngineReply reload_whitelist();
  // Reloads the whitelist when a file that still reads as a whitelist has a new modification
  // time; the first look only records the times.
  void check_whitelist_files();
  // Reads both user-rule files first, then publishes each new set. A file that cannot be used
  // keeps the set in force, and the reply names it.
  EngineReply reload_user_rules();
  // Reloads the user rules when either file has a new modification time; the first look only
  // records the times.
  void check_user_rules_files();
  // Builds a new Suricata rule set with the current switch and puts it in place of the old.
  EngineReply reload_suricata();
  EngineReply set_suricata(bool enabled);
  // Reloads the Suricata rules when the rules directory or a rules file in it has a new
  // modification time; the first look only records the time.
  void check_suricata_rules();

  friend class EngineHandle;
  SharedState shared_;
  std::shared_ptr<CommandChannel> commands_ = std::make_shared<CommandChannel>();
  std::shared_ptr<std::atomic<WorkerState>> state_ = std::make_shared<std::atomic<WorkerState>>(WorkerState::Created);
  std::unique_ptr<WorkerHandle> worker_;
  std::string name_ = "unnamed";

  using WallTime = std::chrono::system_clock::time_point;
  WallTime whitelist_next_check_{};
  // None: not looked at yet; the epoch: the file could not be looked at.
  std::optional<WallTime> local_whitelist_modified_, global_whitelist_modified_;
  bool whitelist_first_check_ = true;
  WallTime user_rules_next_check_{};
  std::optional<WallTime> filters_modified_, signatures_modified_;
  bool user_rules_first_check_ = true;
  WallTime suricata_next_check_{};
  std::optional<WallTime> suricata_modified_;
  bool suricata_first_check_ = true;
};

class EngineWeakHandle {
 public:
  EngineWeakHandle(std::shared_ptr<CommandChannel> c, std::string name) : commands_(std::move(c)), name_(std::move(name)) {}
  Result<void> pause() const;
  Result<void> resume() const;
  Result<WorkerState> current_state() const;
  Result<EngineReply> reload_whitelist() const { return request(EngineCommand::ReloadWhitelist); }
  Result<EngineReply> reload_suricata() const { return request(EngineCommand::ReloadSuricata); }
  Result<EngineReply> enable_suricata() const { return request(EngineCommand::EnableSuricata); }
  Result<EngineReply> disable_suricata() const { return request(EngineCommand::DisableSuricata); }
  Result<EngineReply> reload_user_rules() const { return request(EngineCommand::ReloadUserRules); }
  Result<EngineReply> enable_user_rules() const { return request(EngineCommand::EnableUserRules); }
  Result<EngineReply> disable_user_rules() const { return request(EngineCommand::DisableUserRules); }

 protected:
  Result<EngineReply> request(EngineCommand command) const;
  Result<void> expect_empty(EngineCommand command) const;

  std::shared_ptr<CommandChannel> commands_;
  std::string name_;
};

class EngineHandle : public EngineWeakHandle {
 public:
  // Starts the supervisor on a thread with this name ("unnamed" when none).
  static Result<EngineHandle> start(Engine engine, std::optional<std::string> name);
  Result<void> stop() const { return expect_empty(EngineCommand::Stop); }
  EngineWeakHandle get_weak_handle() const { return EngineWeakHandle(commands_, name_); }
  void join();  // a failure that ended the thread is not reported

 private:
  EngineHandle(std::shared_ptr<CommandChannel> c, std::string name, std::thread t)
      : EngineWeakHandle(std::move(c), std::move(name)), thread_(std::make_shared<std::thread>(std::move(t))) {}
  std::shared_ptr<std::thread> thread_;
};

}  // namespace zoral::server
