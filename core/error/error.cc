#include "core/error/error.h"

#include <cerrno>
#include <cstring>

#include "core/error/debug_text.h"

namespace zoral {
namespace {

std::string_view io_kind_name(int code) {
  switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case EPIPE: return "BrokenPipe";
    case EADDRINUSE: return "AddrInUse";
    case EINVAL: return "InvalidInput";
    case ETIMEDOUT: return "TimedOut";
    case EINTR: return "Interrupted";
    case EWOULDBLOCK: return "WouldBlock";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOSPC: return "StorageFull";
    case EROFS: return "ReadOnlyFilesystem";
    default: return "Uncategorized";
  }
}

std::string os_message(int code) {
  char buf[256];
  // GNU strerror_r may return a static text rather than fill the buffer.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text;
}

}  // namespace

IoError IoError::last() { return IoError{errno, {}}; }

std::string IoError::to_string() const {
  if (code == 0) return message;
  return os_message(code) + " (os error " + std::to_string(code) + ")";
}

std::string IoError::debug() const {
  if (code == 0) return "Custom { kind: Other, error: " + debug_quote(message) + " }";
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(io_kind_name(code)) +
         ", message: " + debug_quote(os_message(code)) + " }";
}

std::string SerdeError::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string SerdeError::debug() const {
  return "Error(" + debug_quote(message) + ", line: " + std::to_string(line) + ", column: " + std::to_string(column) +
         ")";
}

std::string ConfigError::debug() const { return "Message(" + debug_quote(message) + ")"; }

std::string LuceneError::debug() const { return "LuceneError(" + debug_quote(message) + ")"; }

std::string SigmaManagerError::to_string() const {
  if (variant == Variant::ModuleNotLoaded) return "module with given cert_name is not loaded: " + text;
  return "invalid input: " + text;
}

std::string SigmaManagerError::debug() const {
  return std::string(variant == Variant::ModuleNotLoaded ? "ModuleNotLoaded(" : "InvalidInput(") +
         debug_quote(text) + ")";
}

std::string MarkFiltersManagerError::to_string() const {
  return "module with given cert_name is not loaded: " + cert_name;
}

std::string MarkFiltersManagerError::debug() const { return "ModuleNotLoaded(" + debug_quote(cert_name) + ")"; }

std::string_view tag_name(ErrorKind::Tag tag) {
  using T = ErrorKind::Tag;
  switch (tag) {
    case T::Io: return "Io";
    case T::Serde: return "Serde";
    case T::ConfigError: return "ConfigError";
    case T::LuceneError: return "LuceneError";
    case T::SigmaManagerError: return "SigmaManagerError";
    case T::MarkFiltersManagerError: return "MarkFiltersManagerError";
    case T::Msg: return "Msg";
    case T::InvalidState: return "InvalidState";
    case T::MigrationFailed: return "MigrationFailed";
    case T::EventError: return "EventError";
    case T::CommandError: return "CommandError";
    case T::ContextError: return "ContextError";
    case T::QueueError: return "QueueError";
    case T::Nonexhaustive: return "__Nonexhaustive";
  }
  return "";
}

std::string_view ErrorKind::text() const {
  const std::string* s = std::get_if<std::string>(&payload_);
  return s == nullptr ? std::string_view() : std::string_view(*s);
}

std::string ErrorKind::to_string() const {
  using T = Tag;
  auto framed = [&](std::string_view prefix) { return std::string(prefix) + "'" + std::string(text()) + "'"; };
  switch (tag_) {
    case T::Io: return std::get<IoError>(payload_).to_string();
    case T::Serde: return std::get<SerdeError>(payload_).to_string();
    case T::ConfigError: return std::get<ConfigError>(payload_).to_string();
    case T::LuceneError: return std::get<LuceneError>(payload_).to_string();
    case T::SigmaManagerError: return std::get<SigmaManagerError>(payload_).to_string();
    case T::MarkFiltersManagerError: return std::get<MarkFiltersManagerError>(payload_).to_string();
    case T::Msg: return std::string(text());
    case T::InvalidState: return framed("invalid state: ");
    case T::MigrationFailed: return framed("migration failed: ");
    case T::EventError: return framed("event error: ");
    case T::CommandError: return framed("command error: ");
    case T::ContextError: return framed("context error: ");
    case T::QueueError: return framed("queue error: ");
    case T::Nonexhaustive: return "";
  }
  return "";
}

std::string ErrorKind::debug() const {
  std::string inner = std::visit(
      [](const auto& p) -> std::string {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, std::monostate>) {
          return "";
        } else if constexpr (std::is_same_v<P, std::string>) {
          return debug_quote(p);
        } else {
          return p.debug();
        }
      },
      payload_);
  if (tag_ == Tag::Nonexhaustive) return std::string(tag_name(tag_));
  return std::string(tag_name(tag_)) + "(" + inner + ")";
}

Error::Error(ErrorKind kind) : kind_(std::move(kind)), backtrace_(Backtrace::capture_if_enabled()) {}

Error Error::wrapping(ErrorKind kind, Error cause) {
  Error e(std::move(kind));
  // The chain carries the backtrace of its first error.
  e.backtrace_ = cause.backtrace_;
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

std::string Error::debug() const {
  std::string next = cause_ ? "Some(" + cause_->debug() + ")" : "None";
  std::string bt = backtrace_ ? "Some(Backtrace)" : "None";
  return "Error(" + kind_.debug() + ", State { next_error: " + next + ", backtrace: " + bt + " })";
}

}  // namespace zoral
