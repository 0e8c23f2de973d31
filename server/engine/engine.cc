#include "server/engine/engine.h"

#include <malloc.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "core/logging/log.h"
#include "core/logging/panic.h"
#include "core/suricata/text.h"
#include "core/whitelist/whitelist.h"

namespace zoral::server {
namespace {

constexpr auto kTurn = std::chrono::milliseconds(50);
constexpr auto kTrimInterval = std::chrono::seconds(30);
constexpr uint64_t kRulesReloadSecs = 60;  // when a rule section sets no reload interval

std::string thread_id_debug() {
  std::ostringstream s;
  s << "ThreadId(" << std::this_thread::get_id() << ")";
  return s.str();
}

using WallTime = std::chrono::system_clock::time_point;

// now + the interval, held at the clock's end for intervals it cannot count.
WallTime after_seconds(WallTime now, uint64_t seconds) {
  constexpr uint64_t kLongest = uint64_t{100} * 365 * 24 * 3600;
  if (seconds > kLongest || now > WallTime::max() - std::chrono::seconds(kLongest)) return WallTime::max();
  return now + std::chrono::seconds(static_cast<int64_t>(seconds));
}

WallTime modified_time(const struct stat& st) {
  auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return WallTime(std::chrono::duration_cast<WallTime::duration>(since_epoch));
}

// A stamp of a rules directory that changes with its own modification time and with that of
// every rules file in it: a file edited in place leaves the directory's own time as it was.
WallTime rules_directory_stamp(const std::string& dir, const struct stat& own) {
  auto stamp = static_cast<uint64_t>(modified_time(own).time_since_epoch().count());
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    struct stat st{};
    if (!suricata::to_lower_text(name).ends_with(".rules") || ::stat(it->path().c_str(), &st) != 0) continue;
    // A sum does not depend on the order the directory lists its entries in.
    stamp += std::hash<std::string>{}(name) ^ static_cast<uint64_t>(modified_time(st).time_since_epoch().count());
  }
  return WallTime(WallTime::duration(static_cast<WallTime::rep>(stamp)));
}

// Whether the file's modification time differs from the recorded one (which it replaces),
// and whether the file was there. A file that cannot be looked at is recorded as the epoch and
// logged once.
struct FileChange {
  bool changed = false;
  bool present = false;
};
FileChange change_test(const std::string& path, std::optional<WallTime>& recorded, bool rules_directory = false) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    std::string error = IoError::last().to_string();
    if (recorded && *recorded == WallTime{}) return {};
    log::info("Couldn't get modified time for file: {} {}", path, error);
    recorded = WallTime{};
    return {true, false};
  }
  WallTime modified = rules_directory && S_ISDIR(st.st_mode) ? rules_directory_stamp(path, st) : modified_time(st);
  if (recorded && *recorded == modified) return {};
  recorded = modified;
  return {true, true};
}

// A worker waiting for batches sees a pause or a stop at once, not at the end of its wait.
void tell_worker(WorkerHandle& worker, WorkerState state, const SharedState& shared) {
  worker.state()->store(state);
  shared.input_queue().wake_receivers();
}

}  // namespace

std::string EngineResponse::debug() const {
  return state ? "State(" + std::string(worker_state_name(*state)) + ")" : "Empty";
}

void CommandChannel::ReplySlot::offer(EngineReply reply) {
  std::lock_guard lock(mu_);
  reply_ = std::move(reply);
  cv_.notify_all();
}

void CommandChannel::ReplySlot::drop() {
  std::lock_guard lock(mu_);
  dropped_ = true;
  cv_.notify_all();
}

std::optional<EngineReply> CommandChannel::ReplySlot::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return reply_.has_value() || dropped_; });
  return std::move(reply_);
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
    slot_->reply->drop();
    slot_.reset();
  }
  cv_.notify_all();
}

Engine Engine::from_settings(std::shared_ptr<const Settings> settings, std::shared_ptr<const HostContextFactory> factory,
                             std::string executable_hash) {
  Engine engine(SharedState::from_config(std::move(settings), std::move(factory), std::move(executable_hash)));
  WallTime now = std::chrono::system_clock::now();
  const EngineSettings& engine_settings = engine.shared_.settings().core.engine;
  engine.whitelist_next_check_ = after_seconds(now, engine_settings.whitelist_reload_interval);
  engine.user_rules_next_check_ =
      after_seconds(now, engine_settings.user_rules.reload_interval.value_or(kRulesReloadSecs));
  engine.suricata_next_check_ = after_seconds(now, engine_settings.suricata.reload_interval.value_or(kRulesReloadSecs));
  return engine;
}

void Engine::start_worker(size_t number) {
  auto state = std::make_shared<std::atomic<WorkerState>>(WorkerState::Created);
  auto handle = Worker::start(Worker{shared_, state, number});
  if (!handle) throw std::runtime_error("failed to spawn worker thread: " + handle.error().to_string());
  worker_ = std::move(handle).value();  // a handle held before is dropped without joining
}

void Engine::periodic_check() {
  if (worker_) {
    WorkerState ws = worker_->state()->load();
    // A thread that has ended counts as dead whatever its state byte says, so that a state
    // overwritten by a pause or resume cannot hide it.
    bool dead = ws == WorkerState::Panicked || ws == WorkerState::Stopped || worker_->ended();
    if (dead) {
      std::string worker_name = "Worker " + std::to_string(worker_->number());
      if (ws == WorkerState::Stopped) log::error("{} stopped", worker_name);
      else log::error("{} panicked", worker_name);
      size_t number = worker_->number();
      start_worker(number);
      log::info("Restarting {}", worker_name);
    }
  }
  check_whitelist_files();
  check_user_rules_files();
  check_suricata_rules();
}

EngineReply Engine::reload_whitelist() {
  SharedState shared = shared_;
  const EngineSettings& settings = shared.settings().core.engine;
  auto loaded = whitelist::WhitelistYml::from_files(settings.whitelist_global_path, settings.whitelist_local_path);
  if (!loaded) {
    std::string text = loaded.error().to_string();
    log::error("Unable to load new whitelist: {}", text);
    return text;
  }
  pause_for_change();
  // Built above, off to the side; readers go on with the old whitelist until their next batch.
  log::debug("Successfully acquired whitelist write lock");
  if (log::enabled(log::Level::Debug)) log::debug("Whitelist content: {}", loaded->debug_text());
  shared.whitelist()->publish(std::move(loaded).value());
  resume_after_change();
  return EngineResponse{};
}

void Engine::check_whitelist_files() {
  WallTime now = std::chrono::system_clock::now();
  if (now < whitelist_next_check_) return;
  const EngineSettings& settings = shared_.settings().core.engine;
  auto look = [](const std::optional<std::string>& path, std::optional<WallTime>& recorded) {
    if (!path) return false;
    // A file that does not read as a whitelist keeps its recorded time, so it counts as
    // changed once it is valid again.
    if (auto valid = whitelist::WhitelistYml::check_file(*path); !valid) {
      log::info("Specified whitelist file is not correct: {} {}", *path, valid.error().to_string());
      return false;
    }
    FileChange c = change_test(*path, recorded);
    return c.changed && c.present;
  };
  bool local_changed = look(settings.whitelist_local_path, local_whitelist_modified_);
  bool global_changed = look(settings.whitelist_global_path, global_whitelist_modified_);
  whitelist_next_check_ = after_seconds(now, settings.whitelist_reload_interval);
  if (whitelist_first_check_) {
    whitelist_first_check_ = false;
    return;
  }
  if (global_changed) log::info("New global whitelist accepted. Will be reloaded.");
  if (local_changed) log::info("New local whitelist accepted. Will be reloaded.");
  if (global_changed || local_changed) (void)reload_whitelist();  // a failure is logged by the reload
}

EngineReply Engine::reload_user_rules() {
  SharedState shared = shared_;
  const settings::UserRulesSettings& settings = shared.settings().core.engine.user_rules;
  auto filters = lucene::Lucene::load(settings.filters_path, false);
  auto signatures = lucene::Lucene::load(settings.signature_path, false);
  const context::SharedHandles& handles = shared.shared_handles();
  std::string kept;
  auto swap_in = [&](auto& loaded, const context::LuceneHandle& handle, std::string_view acquired) {
    if (auto* reason = std::get_if<std::string>(&loaded)) {
      kept += (kept.empty() ? "" : "; ") + *reason + "; the rules in force are kept";
      return;
    }
    // Built above, off to the side; readers go on with the old set until their next batch.
    log::debug("{}", acquired);
    handle->publish(std::get<lucene::Lucene>(std::move(loaded)));
  };
  pause_for_change();
  swap_in(filters, handles.user_rules_filters, "Successfully acquired user rules filters write lock");
  swap_in(signatures, handles.user_rules_signature, "Successfully acquired user rules signature write lock");
  resume_after_change();
  if (!kept.empty()) return kept;
  return EngineResponse{};
}

void Engine::check_user_rules_files() {
  WallTime now = std::chrono::system_clock::now();
  if (now < user_rules_next_check_) return;
  const settings::UserRulesSettings& settings = shared_.settings().core.engine.user_rules;
  auto look = [](const std::optional<std::string>& path, std::optional<WallTime>& recorded) {
    if (!path) return false;
    FileChange c = change_test(*path, recorded);
    return c.changed && c.present;
  };
  bool filters_changed = look(settings.filters_path, filters_modified_);
  bool signatures_changed = look(settings.signature_path, signatures_modified_);
  user_rules_next_check_ = after_seconds(now, settings.reload_interval.value_or(kRulesReloadSecs));
  if (user_rules_first_check_) {
    user_rules_first_check_ = false;
    return;
  }
  if (filters_changed) log::info("New user rules filters accepted. Will be reloaded.");
  if (signatures_changed) log::info("New user rules for marks accepted. Will be reloaded.");
  if (filters_changed || signatures_changed) (void)reload_user_rules();  // a kept set is logged by the load
}

EngineReply Engine::reload_suricata() {
  SharedState shared = shared_;
  const settings::SuricataSettings& settings = shared.settings().core.engine.suricata;
  bool pcre = settings.pcre_enabled.value_or(true);
  suricata::Suricata loaded =
      suricata::Suricata::from_file(shared.suricata()->load()->enabled, settings.suricata_rules_path,
                                    settings.suricata_vars_yml_path, settings.fallback_vars_yml_path, pcre, false);
  pause_for_change();
  // Built above, off to the side; readers go on with the old rule set until their next batch.
  log::debug("Successfully acquired suricata rules write lock");
  log::debug("Suricata PCRE enabled: {}", pcre);
  shared.suricata()->publish(std::move(loaded));
  resume_after_change();
  log::info("Suricata reloaded successfully.");
  return EngineResponse{};
}

EngineReply Engine::set_suricata(bool enabled) {
  const context::SuricataHandle& handle = shared_.suricata();
  std::shared_ptr<const suricata::Suricata> current = handle->load();
  if (current->enabled == enabled) {
    log::info("{}", enabled ? "Suricata already enabled." : "Suricata already disabled.");
    return EngineResponse{};
  }
  // Only the supervisor publishes, so the copy cannot miss a change made meanwhile.
  suricata::Suricata next = *current;
  next.enabled = enabled;
  pause_for_change();
  log::debug("Successfully acquired suricata rules write lock");
  handle->publish(std::move(next));
  resume_after_change();
  log::info("{}", enabled ? "Suricata has been enabled successfully." : "Suricata has been disabled successfully.");
  return EngineResponse{};
}

void Engine::check_suricata_rules() {
  WallTime now = std::chrono::system_clock::now();
  if (now < suricata_next_check_) return;
  const settings::SuricataSettings& settings = shared_.settings().core.engine.suricata;
  bool changed = false;
  if (settings.suricata_rules_path) {
    FileChange c = change_test(*settings.suricata_rules_path, suricata_modified_, true);
    changed = c.changed && c.present;
  }
  suricata_next_check_ = after_seconds(now, settings.reload_interval.value_or(kRulesReloadSecs));
  if (suricata_first_check_) {
    suricata_first_check_ = false;
    return;
  }
  if (!changed) return;
  log::info("New suricata rules accepted. Will be reloaded.");
  (void)reload_suricata();
}

void Engine::pause_for_change() {
  if (!worker_) return;
  tell_worker(*worker_, WorkerState::Pausing, shared_);
  // Ends when the worker is idle, or when its thread has gone and so will never be.
  while (!worker_idle(worker_->state()->load()) && !worker_->ended()) std::this_thread::yield();
}

void Engine::resume_after_change() {
  if (worker_) worker_->state()->store(WorkerState::Resuming);
}

EngineReply Engine::set_user_rules(bool enabled) {
  pause_for_change();
  shared_.set_user_rules_enabled(enabled);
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
    case EngineCommand::ReloadWhitelist: reply = reload_whitelist(); break;
    case EngineCommand::ReloadUserRules: reply = reload_user_rules(); break;
    case EngineCommand::ReloadSuricata: reply = reload_suricata(); break;
    case EngineCommand::EnableSuricata: reply = set_suricata(true); break;
    case EngineCommand::DisableSuricata: reply = set_suricata(false); break;
  }
  request.reply->offer(std::move(reply));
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
          if (worker_) tell_worker(*worker_, WorkerState::Pausing, shared_);
          state_->store(WorkerState::Paused);
          break;
        case WorkerState::Stopping:
          log::info("{} stopping", name_);
          if (worker_) {
            tell_worker(*worker_, WorkerState::Stopping, shared_);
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
    tell_worker(*worker_, WorkerState::Stopping, shared_);
    worker_->join();
  }
}

Result<EngineReply> EngineWeakHandle::request(EngineCommand command) const {
  auto slot = std::make_shared<CommandChannel::ReplySlot>();
  if (!commands_->send({slot, command})) return Error::msg("Engine request failed: the engine has stopped");
  std::optional<EngineReply> reply = slot->wait();
  if (!reply) return Error::msg("Engine request failed: no response");
  return std::move(*reply);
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
