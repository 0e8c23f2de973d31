#include "core/logging/panic.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <mutex>

#include "core/error/backtrace.h"
#include "core/logging/bridge.h"
#include "core/logging/dispatcher.h"

namespace zoral::logging {
namespace {

thread_local std::string t_thread_name;

std::mutex& hook_lock() {
  static std::mutex m;
  return m;
}

PanicHook& installed_hook() {
  static PanicHook hook = default_panic_hook;
  return hook;
}

}  // namespace

std::string short_source_path(std::string_view file) {
  size_t last = file.rfind('/');
  if (last == std::string_view::npos || last == 0) return std::string(file);
  size_t prev = file.rfind('/', last - 1);
  return std::string(prev == std::string_view::npos ? file : file.substr(prev + 1));
}

void set_current_thread_name(std::string name) {
  // The kernel keeps 15 bytes of a thread's name; the full one stays with the thread for reports.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  t_thread_name = std::move(name);
}

std::string current_thread_name() {
  if (!t_thread_name.empty()) return t_thread_name;
  if (static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid()) return "main";
  return "unnamed";
}

void default_panic_hook(const PanicInfo& info) {
  std::string text = "thread '" + current_thread_name() + "' panicked at '" + std::string(info.message) + "', " +
                     std::string(info.file) + ":" + std::to_string(info.line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

PanicHook take_hook() {
  std::lock_guard lock(hook_lock());
  PanicHook previous = std::move(installed_hook());
  installed_hook() = default_panic_hook;
  return previous;
}

void set_hook(PanicHook hook) {
  std::lock_guard lock(hook_lock());
  installed_hook() = std::move(hook);
}

void report_panic(const PanicInfo& info) {
  PanicHook hook;
  {
    std::lock_guard lock(hook_lock());
    hook = installed_hook();
  }
  if (hook) hook(info);
}

void panic(std::string message, std::source_location where) {
  std::string file = short_source_path(where.file_name());
  report_panic(PanicInfo{message, file, where.line()});
  throw Panic{std::move(message)};
}

void exit_now(int status) {
  flush_all(std::chrono::seconds(1));
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

void fatal(std::string message, std::source_location where) {
  std::string file = short_source_path(where.file_name());
  report_panic(PanicInfo{message, file, where.line()});
  exit_now(101);
}

void run_catching_panics(const std::function<void()>& body) {
  try {
    body();
  } catch (const Panic&) {
    // Reported where it was raised.
  } catch (const std::exception& e) {
    report_panic(PanicInfo{e.what(), "", 0});
  } catch (...) {
    report_panic(PanicInfo{"Box<dyn Any>", "", 0});
  }
}

namespace log_panics {

std::string record_text(const PanicInfo& info, std::string_view thread_name, std::string_view backtrace) {
  return "thread '" + std::string(thread_name) + "' panicked at '" + std::string(info.message) + "': " +
         std::string(info.file) + ":" + std::to_string(info.line) + "\n" + std::string(backtrace);
}

void init() {
  set_hook([](const PanicInfo& info) {
    // The stack is taken on every panic, also when nothing is logged.
    std::string backtrace = Backtrace::capture().render();
    const Dispatcher* d = current_dispatcher();
    if (d == nullptr || !d->max) return;
    bridged_record(Level::Error, "log_panics", record_text(info, current_thread_name(), backtrace),
                   info.file, static_cast<int>(info.line));
  });
}

}  // namespace log_panics
}  // namespace zoral::logging
