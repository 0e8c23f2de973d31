// error.h — the agent's error value: a text with a chain of causes, and the
// result type every fallible operation returns.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace travik {

class Error {
 public:
  explicit Error(std::string text);
  // An error whose text is given in full and whose matchable cause is `cause`
  // (the "%w" of a format: printed inside the text, kept for Is/As).
  static Error WithCause(std::string text, const Error& cause);
  // An error carrying a typed detail; As<T>() finds it along the chain.
  template <typename T>
  static Error WithDetail(std::string text, T detail, const Error* cause = nullptr,
                          bool match_by_type = false) {
    Error e(std::move(text));
    auto node = std::make_shared<Node>(*e.node_);
    node->detail = std::move(detail);
    node->match_by_type = match_by_type;
    if (cause) node->cause = cause->node_;
    e.node_ = std::move(node);
    return e;
  }

  // "msg: <this error's text>", keeping this error matchable.
  Error Wrap(std::string_view msg) const;

  const std::string& message() const { return node_->text; }
  // The direct cause, if any.
  std::optional<Error> cause() const;

  // True when this error or one of its causes is `target` (the same value), or
  // has the same detail type when `target` matches by type.
  bool Is(const Error& target) const;

  template <typename T>
  const T* As() const {
    for (const Node* n = node_.get(); n; n = n->cause.get()) {
      if (const T* d = std::any_cast<T>(&n->detail)) return d;
    }
    return nullptr;
  }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
    std::any detail;
    bool match_by_type = false;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// "Not an error" in a result slot.
using MaybeError = std::optional<Error>;

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}  // NOLINT
  Result(MaybeError error) : e_(std::move(error)) {}  // NOLINT
  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *e_; }
  const MaybeError& maybe_error() const { return e_; }

 private:
  MaybeError e_;
};

inline Result<void> Ok() { return {}; }

// An error from errno: "<what>: <strerror>".
Error ErrnoError(std::string_view what, int err);

}  // namespace travik
