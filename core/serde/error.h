// error.h — the one error value of record reading and writing, a small result
// type for the entry points, and the words of every reader refusal in the engine.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zoral::serde {

class Error {
 public:
  static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);
  Error() = default;
  explicit Error(std::string message, std::size_t at = kNoPosition) : message_(std::move(message)), at_(at) {}
  const std::string& message() const { return message_; }
  // Byte index in the source text that a JSON-text reader reports, if any.
  std::size_t at() const { return at_; }
  void set_at(std::size_t at) { at_ = at; }
  void set_message(std::string m) { message_ = std::move(m); }

 private:
  std::string message_;
  std::size_t at_ = kNoPosition;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  explicit operator bool() const { return v_.index() == 0; }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// The texts of reader refusals. Records, messages, settings and hand-written
// readers all word them through these, so one input refused by two readers
// reads the same; other programs and tests match them byte for byte.
namespace text {

std::string invalid_type(std::string_view found, std::string_view expected);   // "invalid type: F, expected E"
std::string invalid_value(std::string_view found, std::string_view expected);  // "invalid value: F, expected E"
std::string invalid_length(std::size_t count, std::string_view expected);       // "invalid length N, expected E"
std::string missing_field(std::string_view key);                                 // "missing field `k`"
std::string duplicate_field(std::string_view key);                               // "duplicate field `k`"
// "unknown variant `x`, expected one of …", or "…, there are no variants".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "unknown field `x`, expected …", or "…, there are no fields".
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);
// What a positional form lacks: "struct Inner with 2 elements", "struct Host with 1 element".
std::string with_elements(std::string_view expected, std::size_t count);
// What a positional form holds at most: "2 elements in sequence", "1 element in sequence".
std::string elements_in(std::size_t count, std::string_view container);

// How a refused value is named, its number in the form its reader shows it:
// "integer `5`", "floating point `1.5`", "boolean `true`".
std::string integer(std::string_view digits);
std::string floating(std::string_view shown);
std::string boolean(bool v);

}  // namespace text

}  // namespace zoral::serde
