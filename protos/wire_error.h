// wire_error.h — the failure of a protocol-buffer decode or encode, with the engine's exact texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zoral::protos {

// Wire types by the three low bits of a key.
enum class WireType : uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

std::string_view wire_type_name(WireType type);

// A failed decode: a description and the (message, field) pairs it passed on its
// way out, innermost first. Kept small and plain so the engine's Error can wrap it.
struct WireDecodeError {
  std::string description;
  std::vector<std::pair<std::string_view, std::string_view>> path;

  // "failed to decode Protobuf message: M.f: ...: description"
  std::string text() const;
};
using WireReadError = WireDecodeError;

// A failed whole-message encode: the bytes required and the room that was left.
struct WireEncodeError {
  uint64_t required = 0;
  uint64_t remaining = 0;
  std::string text() const;
};

// The status of one decode step: empty on success. The error lives on the heap so the
// success path stays one pointer wide.
class [[nodiscard]] WireStatus {
 public:
  WireStatus() = default;
  explicit WireStatus(std::string description)
      : error_(std::make_unique<WireDecodeError>(WireDecodeError{std::move(description), {}})) {}

  bool ok() const { return error_ == nullptr; }
  explicit operator bool() const { return ok(); }
  WireDecodeError& error() { return *error_; }
  const WireDecodeError& error() const { return *error_; }
  WireDecodeError take() && { return std::move(*error_); }

  // Adds one (message, field) pair; returns the status for chaining.
  WireStatus&& push_path(std::string_view message, std::string_view field) && {
    error_->path.emplace_back(message, field);
    return std::move(*this);
  }

 private:
  std::unique_ptr<WireDecodeError> error_;
};

// A decoded value or the failure.
template <class T>
class [[nodiscard]] WireResult {
 public:
  WireResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}             // NOLINT
  WireResult(WireDecodeError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const WireDecodeError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, WireDecodeError> v_;
};

}  // namespace zoral::protos
