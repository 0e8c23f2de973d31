// error.h — the one error value of record reading and writing, and a small
// result type for the entry points.
#pragma once

#include <cstddef>
#include <string>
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

}  // namespace zoral::serde
