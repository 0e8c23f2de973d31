#include "server/engine/engine.h"

#include <malloc.h>

#include <sstream>

#include "core/logging/log.h"
#include "core/logging/panic.h"

namespace zoral::server {
namespace {

constexpr auto kTurn = std::chrono::milliseconds(50);
constexpr auto kTrimInterval = std::chrono::seconds(30);

std::string thread_id_debug() {
  std::ostringstream s;
  s << "ThreadId(" << std::this_thread::get_id() << ")";
  return s.str();
}

void offer_reply(const std::shared_ptr<CommandChannel::ReplySlot>& slot, EngineReply reply) {
  std::lock_guard lock(slot->mu);
  slot->reply = std::move(reply);
  slot->cv.notify_all();
}

}  // namespace

std::string EngineResponse::debug() const {
  return state ? "State(" + std::string(worker_state_name(*state)) + ")" : "Empty";
}

bool CommandChannel::send(Request r) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_ || !slot_; });
  if (closed_) return false;
  slot_ = std::move(r);
  return true;
}

std::optional<CommandChannel::Request> CommandChannel::try_recv() {
  std::lock_guard lock(mu_);
  std::optional<Request> r = std::move(slot_);
  slot_.reset();
  cv_.notify_all();
  return r;
}

void CommandChannel::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  if (slot_) {
    std::lock_guard reply_lock(slot_->reply->mu);
    slot_->reply->dropped = true;
    slot_->reply->cv.notify_all();
    slot_.reset();
  }
  cv_.notify_all();
}

Engine Engine::from_settings(std::shared_ptr<const Settings> settings, std::shared_ptr<const HostContextFactory> factory,
                             std::string executable_hash) {
  return Engine(SharedState::from_config(std::move(settings), std::move(factory), std::move(executable_hash)));
}

void Engine::start_worker(size_t number) {
  auto state = std::make_shared<std::atomic<WorkerState>>(WorkerState::Created);
  auto handle = Worker::start(Worker{shared_, state, number});
  if (!handle) throw std::runtime_error("failed to spawn worker thread: " + handle.error().to_string());
  worker_ = std::move(handle).value();  // a handle held before is dropped without joining
}

void Engine::periodic_check() {
  if (!worker_) return;
  WorkerState ws = worker_->state()->load();
  // A thread that has ended counts as dead whatever its state byte says, so that a state
  // overwritten by a pause or resume cannot hide it.
  bool dead = ws == WorkerState::Panicked || ws == WorkerState::Stopped || worker_->ended();
  if (!dead) return;
  std::string worker_name = "Worker " + std::to_string(worker_->number());
  if (ws == WorkerState::Stopped) log::error("{} stopped", worker_name);
  else log::error("{} panicked", worker_name);
  size_t number = worker_->number();
  start_worker(number);
  log::info("Restarting {}", worker_name);
}

void Engine::pause_for_change() {
  if (!worker_) return;
  worker_->state()->store(WorkerState::Pausing);
  // Ends when the worker is idle, or when its thread has gone and so will never be.
  while (!worker_idle(worker_->state()->load()) && !worker_->ended()) std::this_thread::yield();
}

void Engine::resume_after_change() {
  if (worker_) worker_->state()->store(WorkerState::Resuming);
}

EngineReply Engine::set_user_rules(bool enabled) {
  pause_for_change();
  {
    std::unique_lock lock(shared_.user_rules_lock());
    log::debug("Successfully acquired user rules filters write lock");
    shared_.user_rules_enabled() = enabled;
    if (enabled) log::info("User rules ENABLED.");
    else log::info("User rules DISABLED.");
  }
  resume_after_change();
  return EngineResponse{};
}

void Engine::handle(CommandChannel::Request& request) {
  EngineReply reply = EngineResponse{};
  switch (request.command) {
    case EngineCommand::Pause: state_->store(WorkerState::Pausing); break;
    case EngineCommand::Resume:
      state_->store(WorkerState::Resuming);
      if (worker_) worker_->state()->store(WorkerState::Resuming);
      break;
    case EngineCommand::Stop: state_->store(WorkerState::Stopping); break;
    case EngineCommand::CurrentState: reply = EngineResponse{state_->load()}; break;
    case EngineCommand::EnableUserRules: reply = set_user_rules(true); break;
    case EngineCommand::DisableUserRules: reply = set_user_rules(false); break;
    case EngineCommand::ReloadWhitelist:
    case EngineCommand::ReloadSuricata:
    case EngineCommand::EnableSuricata:
    case EngineCommand::DisableSuricata:
    case EngineCommand::ReloadUserRules:
      reply = std::string("not implemented: rule sets are not loaded by this engine yet");
      break;
  }
  offer_reply(request.reply, std::move(reply));
}

void Engine::main() {
  name_ = logging::current_thread_name();
  if (name_.empty()) name_ = "unnamed";
  auto last_trim = std::chrono::steady_clock::now();
  bool failed = false;
  for (;;) {
    WorkerState s = state_->load();
    if (s == WorkerState::Stopped) {
      log::info("{} finished", name_);
      break;
    }
    try {
      switch (s) {
        case WorkerState::Created:
          log::info("{} created", name_);
          state_->store(WorkerState::Starting);
          break;
        case WorkerState::Starting:
          log::info("{} starting", name_);
          start_worker(0);
          state_->store(WorkerState::Started);
          break;
        case WorkerState::Started:
          log::info("{} started", name_);
          state_->store(WorkerState::Running);
          break;
        case WorkerState::Running: periodic_check(); break;
        case WorkerState::Resuming:
          log::info("{} resuming", name_);
          if (worker_) worker_->state()->store(WorkerState::Resuming);
          state_->store(WorkerState::Running);
          break;
        case WorkerState::Pausing:
          log::info("{} pausing", name_);
          if (worker_) worker_->state()->store(WorkerState::Pausing);
          state_->store(WorkerState::Paused);
          break;
        case WorkerState::Stopping:
          log::info("{} stopping", name_);
          if (worker_) {
            worker_->state()->store(WorkerState::Stopping);
            worker_->join();
            worker_.reset();
          }
          state_->store(WorkerState::Stopped);
          break;
        default: break;
      }
    } catch (const std::exception& e) {
      log::error("{} panicked in {}", name_, thread_id_debug());
      log::error("{}", e.what());
      state_->store(WorkerState::Panicked);
      failed = true;
    }
    if (failed) break;
    while (auto request = commands_->try_recv()) handle(*request);
    std::this_thread::sleep_for(kTurn);
    if (std::chrono::steady_clock::now() - last_trim > kTrimInterval) {
      last_trim = std::chrono::steady_clock::now();
      int trimmed = ::malloc_trim(0);
      if (trimmed == 1) log::debug("Successfully released memory with malloc_trim");
      else if (trimmed == 0) log::debug("Failed to release memory with malloc_trim");
    }
  }
  commands_->close();
  // A worker still running after a supervisor failure is told to stop, not left behind.
  if (worker_) {
    worker_->state()->store(WorkerState::Stopping);
    worker_->join();
  }
}

Result<EngineReply> EngineWeakHandle::request(EngineCommand command) const {
  auto slot = std::make_shared<CommandChannel::ReplySlot>();
  if (!commands_->send({slot, command})) return Error::msg("Engine request failed: the engine has stopped");
  std::unique_lock lock(slot->mu);
  slot->cv.wait(lock, [&] { return slot->reply.has_value() || slot->dropped; });
  if (!slot->reply) return Error::msg("Engine request failed: no response");
  return std::move(*slot->reply);
}

Result<void> EngineWeakHandle::expect_empty(EngineCommand command) const {
  auto reply = request(command);
  if (!reply) return std::move(reply).error();
  const auto* r = std::get_if<EngineResponse>(&*reply);
  if (!r || r->state) {
    return Error::msg("Engine response failed: " + (r ? r->debug() : "Err(" + std::get<std::string>(*reply) + ")"));
  }
  return {};
}

Result<void> EngineWeakHandle::pause() const { return expect_empty(EngineCommand::Pause); }
Result<void> EngineWeakHandle::resume() const { return expect_empty(EngineCommand::Resume); }

Result<WorkerState> EngineWeakHandle::current_state() const {
  auto reply = request(EngineCommand::CurrentState);
  if (!reply) return std::move(reply).error();
  const auto* r = std::get_if<EngineResponse>(&*reply);
  if (!r || !r->state) {
    return Error::msg("Engine response failed: " + (r ? r->debug() : "Err(" + std::get<std::string>(*reply) + ")"));
  }
  return *r->state;
}

Result<EngineHandle> EngineHandle::start(Engine engine, std::optional<std::string> name) {
  std::string thread_name = name.value_or("unnamed");
  auto commands = engine.commands_;
  try {
    std::thread t([engine = std::move(engine), thread_name]() mutable {
      logging::set_current_thread_name(thread_name);
      engine.main();
    });
    return EngineHandle(std::move(commands), std::move(thread_name), std::move(t));
  } catch (const std::system_error& e) {
    return Error::msg(std::string("failed to spawn engine thread: ") + e.what());
  }
}

void EngineHandle::join() {
  if (thread_ && thread_->joinable()) thread_->join();
}

}  // namespace zoral::server
