// lazy_string.h — description texts of signatures and marks, kept as a
// template with its arguments and a type tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/serde/record.h"

namespace zoral::types {

struct LazyString {
  std::optional<std::string> value;
  std::optional<std::vector<std::string>> args;
  std::optional<std::vector<std::string>> kwargs;
  std::optional<std::vector<LazyString>> children;
  std::string type_ = "LazyString";

  static LazyString new_(std::string value, std::vector<std::string> args = {}) {
    return LazyString{std::move(value), std::move(args), std::nullopt, std::nullopt, "LazyString"};
  }

  // Two descriptions are the same when these digests are: SipHash-1-3 with an
  // all-zero key over the fields in order, children included. Hashing feeds
  // the digest too, so equal values always hash alike.
  static std::uint64_t equality_digest(const LazyString& s);
  friend bool operator==(const LazyString& a, const LazyString& b) { return equality_digest(a) == equality_digest(b); }

  static constexpr auto serde = ::zoral::serde::record<LazyString>("LazyString", "zoral::utils::lazy",
      ::zoral::serde::field(&LazyString::value, "value"), ::zoral::serde::field(&LazyString::args, "args"),
      ::zoral::serde::field(&LazyString::kwargs, "kwargs"), ::zoral::serde::field(&LazyString::children, "children"),
      ::zoral::serde::field(&LazyString::type_, "__type__").named("type_"));
};

}  // namespace zoral::types

// Compiled once, in lazy_string.cc.
namespace zoral::serde {
extern template struct Codec<types::LazyString>;
}  // namespace zoral::serde
