// log.h — the engine's logging interface. Every call names a level; the origin (file, line,
// module path "folder::file") comes from the call site; extra named fields and enclosing spans
// reach the outputs as each output's format decides.
//
//   log::info("{} batches remaining", n);
//   log::event(Level::Warn, "text", {log::field("count", 3)});
//   log::Span span("host", {log::field("machine_id", id)});
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core/logging/event.h"

namespace zoral::log {

using logging::Field;
using logging::Level;

// Whether any output takes events of this level (false before logging is set up).
bool enabled(Level level);

// Sends one event; `target` defaults to the module path of the call site.
void event(Level level, std::string message, std::vector<Field> fields = {},
           std::source_location where = std::source_location::current(), std::string_view target = {});

template <class... Args>
struct Fmt {
  fmt::format_string<Args...> text;
  std::source_location where;
  template <class S>
  consteval Fmt(const S& s, std::source_location w = std::source_location::current())  // NOLINT
      : text(s), where(w) {}
};

template <class... Args>
void error(Fmt<std::type_identity_t<Args>...> f, Args&&... args) {
  if (enabled(Level::Error)) event(Level::Error, fmt::format(f.text, std::forward<Args>(args)...), {}, f.where);
}
template <class... Args>
void warn(Fmt<std::type_identity_t<Args>...> f, Args&&... args) {
  if (enabled(Level::Warn)) event(Level::Warn, fmt::format(f.text, std::forward<Args>(args)...), {}, f.where);
}
template <class... Args>
void info(Fmt<std::type_identity_t<Args>...> f, Args&&... args) {
  if (enabled(Level::Info)) event(Level::Info, fmt::format(f.text, std::forward<Args>(args)...), {}, f.where);
}
template <class... Args>
void debug(Fmt<std::type_identity_t<Args>...> f, Args&&... args) {
  if (enabled(Level::Debug)) event(Level::Debug, fmt::format(f.text, std::forward<Args>(args)...), {}, f.where);
}
template <class... Args>
void trace(Fmt<std::type_identity_t<Args>...> f, Args&&... args) {
  if (enabled(Level::Trace)) event(Level::Trace, fmt::format(f.text, std::forward<Args>(args)...), {}, f.where);
}

// A named field: texts stay texts, anything else takes its formatted form.
inline Field field(std::string name, std::string_view text) { return Field{std::move(name), std::string(text), true}; }
inline Field field(std::string name, const char* text) { return field(std::move(name), std::string_view(text)); }
inline Field field(std::string name, const std::string& text) { return field(std::move(name), std::string_view(text)); }
template <class T>
  requires(!std::is_convertible_v<T, std::string_view>)
Field field(std::string name, const T& value) {
  return Field{std::move(name), fmt::format("{}", value), false};
}

// Events logged on this thread while the span lives are inside it.
class Span {
 public:
  explicit Span(std::string name, std::vector<Field> fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
};

// "folder::file" of a source path (".../server/unix_server.cc" gives server::unix_server).
std::string module_path_of(std::string_view file);

}  // namespace zoral::log
