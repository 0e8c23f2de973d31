// sigma_error.h — the one error of the rule language: nine kinds, each shown as a fixed
// prefix followed by what it carries. Users see errors only through to_string().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "meta-lang/error/expected.h"

namespace zoral::sigma {

// The YAML reader's message, already laid out with its key path and position.
struct YamlError {
  std::string message;
};

// The JSON reader's message.
struct JsonError {
  std::string message;
};

// A regular expression that does not compile: its syntax error, or the size limit it exceeded.
struct RegexError {
  std::variant<std::string, std::size_t> cause;
  std::string to_string() const;
};

// A name that is none of an enumeration's names; it carries nothing.
struct EnumParseError {};

class SigmaError {
 public:
  enum class Kind : std::uint8_t {
    Io,
    JsonParse,
    YamlParse,
    EnumParse,
    RegexBuild,
    RuleBuild,
    RuleConversion,
    MarkFilter,
    Message,
  };

  SigmaError() : SigmaError(Kind::RuleBuild, std::string()) {}
  // A plain text is always a rule-building error.
  static SigmaError from(std::string_view text) { return {Kind::RuleBuild, std::string(text)}; }
  static SigmaError rule_build(std::string text) { return {Kind::RuleBuild, std::move(text)}; }
  static SigmaError rule_conversion(std::string text) { return {Kind::RuleConversion, std::move(text)}; }
  static SigmaError mark_filter(std::string text) { return {Kind::MarkFilter, std::move(text)}; }
  static SigmaError message(std::string text) { return {Kind::Message, std::move(text)}; }
  SigmaError(std::error_code io);          // NOLINT: a failure of the facility passes straight up
  SigmaError(JsonError json);              // NOLINT
  SigmaError(YamlError yaml);              // NOLINT
  SigmaError(EnumParseError);              // NOLINT
  SigmaError(RegexError regex);            // NOLINT

  Kind kind() const { return kind_; }
  // The payload's own text (the text kinds' text, or the wrapped error's message).
  std::string payload_text() const;
  // Prefix and payload: the only way an error is shown.
  std::string to_string() const;

 private:
  using Payload = std::variant<std::string, std::error_code, JsonError, YamlError, EnumParseError, RegexError>;
  SigmaError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

template <class T>
using SigmaResult = Expected<T, SigmaError>;

}  // namespace zoral::sigma
