// panic.h — unrecoverable failures of a thread ("panics") and the process-wide hook that
// reports them; `fatal` is the start-up and shutdown stop (status 101) built on it.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace zoral::logging {

struct PanicInfo {
  std::string_view message;
  std::string_view file;
  uint32_t line = 0;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Prints "thread '<name>' panicked at '<message>', <file>:<line>" on standard error.
void default_panic_hook(const PanicInfo& info);
// Returns the installed hook and puts the default one back in its place.
PanicHook take_hook();
void set_hook(PanicHook hook);
// Runs the installed hook for a panic in the calling thread.
void report_panic(const PanicInfo& info);

// Reports the panic, then unwinds the calling thread with a `Panic` exception.
[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());
struct Panic {
  std::string message;
};
// Reports the panic, lets the log writers write what they hold (bounded), and ends the process with 101.
[[noreturn]] void fatal(std::string message, std::source_location where = std::source_location::current());
// Ends the process at once with `status` after a bounded flush of the logs.
[[noreturn]] void exit_now(int status);

// Runs `body`, turning an escaping exception into a reported panic (the thread's work ends there).
void run_catching_panics(const std::function<void()>& body);

// Thread names as panics and logs show them: the name given here, "main" for the
// process's first thread, otherwise "unnamed".
void set_current_thread_name(std::string name);
std::string current_thread_name();

// The path of a source file shortened to its folder and name.
std::string short_source_path(std::string_view file);

namespace log_panics {
// Installs the hook that logs each panic at ERROR with target "log_panics": the thread's name,
// the message, the position and a backtrace. The hook installed before is dropped.
void init();
// The text that hook logs for one panic.
std::string record_text(const PanicInfo& info, std::string_view thread_name, std::string_view backtrace);
}  // namespace log_panics

}  // namespace zoral::logging
