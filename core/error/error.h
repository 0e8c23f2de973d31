// error.h — the engine's one error type: a kind naming the failing area and its payload,
// an optional cause it wraps, and an optional backtrace. Shown as its kind's text alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/backtrace.h"

namespace zoral {

// An operating-system I/O failure: an errno value, or a text for failures of our own making.
struct IoError {
  int code = 0;
  std::string message;  // used when code is 0

  static IoError last();  // from errno
  std::string to_string() const;  // "No such file or directory (os error 2)"
  std::string debug() const;      // Os { code: 2, kind: NotFound, message: "..." }
};

// A failure reading or writing JSON text, with the position where it was found (1-based, 0: none).
struct SerdeError {
  std::string message;
  size_t line = 0;
  size_t column = 0;
  std::string to_string() const;
  std::string debug() const;
};

// A failure of the layered settings loader.
struct ConfigError {
  std::string message;
  std::string to_string() const { return message; }
  std::string debug() const;
};

// A failure reading or compiling a Lucene-query rule.
struct LuceneError {
  std::string message;
  std::string to_string() const { return message; }
  std::string debug() const;
};

// A failure of the manager of dynamic Sigma packages.
struct SigmaManagerError {
  enum class Variant : uint8_t { ModuleNotLoaded, InvalidInput };
  Variant variant = Variant::ModuleNotLoaded;
  std::string text;  // the module name, or the input's complaint
  std::string to_string() const;
  std::string debug() const;
};

// A failure of the manager of mark-filter packages; its only case is a module that is not loaded.
struct MarkFiltersManagerError {
  std::string cert_name;
  std::string to_string() const;
  std::string debug() const;
};

class ErrorKind {
 public:
  enum class Tag : uint8_t {
    Io,
    Serde,
    ConfigError,
    LuceneError,
    SigmaManagerError,
    MarkFiltersManagerError,
    Msg,
    InvalidState,
    MigrationFailed,
    EventError,
    CommandError,
    ContextError,
    QueueError,
    Nonexhaustive,
  };

  static ErrorKind io(IoError e) { return ErrorKind(Tag::Io, std::move(e)); }
  static ErrorKind serde(SerdeError e) { return ErrorKind(Tag::Serde, std::move(e)); }
  static ErrorKind config(ConfigError e) { return ErrorKind(Tag::ConfigError, std::move(e)); }
  static ErrorKind lucene(LuceneError e) { return ErrorKind(Tag::LuceneError, std::move(e)); }
  static ErrorKind sigma_manager(SigmaManagerError e) { return ErrorKind(Tag::SigmaManagerError, std::move(e)); }
  static ErrorKind mark_filters_manager(MarkFiltersManagerError e) {
    return ErrorKind(Tag::MarkFiltersManagerError, std::move(e));
  }
  static ErrorKind msg(std::string text) { return ErrorKind(Tag::Msg, std::move(text)); }
  static ErrorKind invalid_state(std::string_view fixed) { return ErrorKind(Tag::InvalidState, std::string(fixed)); }
  static ErrorKind migration_failed(std::string_view fixed) {
    return ErrorKind(Tag::MigrationFailed, std::string(fixed));
  }
  static ErrorKind event_error(std::string text) { return ErrorKind(Tag::EventError, std::move(text)); }
  static ErrorKind command_error(std::string text) { return ErrorKind(Tag::CommandError, std::move(text)); }
  static ErrorKind context_error(std::string_view fixed) { return ErrorKind(Tag::ContextError, std::string(fixed)); }
  static ErrorKind queue_error(std::string text) { return ErrorKind(Tag::QueueError, std::move(text)); }
  static ErrorKind nonexhaustive() { return ErrorKind(Tag::Nonexhaustive, std::monostate{}); }

  Tag tag() const { return tag_; }
  // The payload when the kind carries one of that type, else null.
  template <class T>
  const T* payload() const {
    return std::get_if<T>(&payload_);
  }
  // The carried text of the text kinds (Msg and the six checks); empty for the others.
  std::string_view text() const;

  std::string to_string() const;  // display text
  std::string debug() const;      // e.g. Msg("abc")

 private:
  using Payload = std::variant<std::monostate, IoError, SerdeError, ConfigError, LuceneError, SigmaManagerError,
                               MarkFiltersManagerError, std::string>;
  ErrorKind(Tag tag, Payload payload) : tag_(tag), payload_(std::move(payload)) {}

  Tag tag_;
  Payload payload_;
};

std::string_view tag_name(ErrorKind::Tag tag);

class Error {
 public:
  // A new error of the kind, without a cause; a backtrace when they are switched on.
  explicit Error(ErrorKind kind);

  static Error msg(std::string text) { return Error(ErrorKind::msg(std::move(text))); }
  static Error io(IoError e) { return Error(ErrorKind::io(std::move(e))); }
  static Error last_os_error() { return io(IoError::last()); }
  // A new error of the given kind that wraps `cause`; the chain keeps the backtrace of its first error.
  static Error wrapping(ErrorKind kind, Error cause);

  const ErrorKind& kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }
  const std::shared_ptr<const Backtrace>& backtrace() const { return backtrace_; }

  std::string to_string() const { return kind_.to_string(); }
  // Error(<kind debug>, State { next_error: <cause>, backtrace: <slot> })
  std::string debug() const;

 private:
  ErrorKind kind_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const Backtrace> backtrace_;
};

}  // namespace zoral
