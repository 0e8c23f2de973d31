// compile.h — Lucene filters compiled into expression trees and tested against dynamic values:
// field names become JSON Pointers, words become case-insensitive wildcard patterns (and
// numbers when they read as one), phrases lower-cased substrings, /regexes/ whole-text matches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/lucene/ast.h"

namespace re2 {
class RE2;
}

namespace zoral::lucene {

class DynValue;

// Why one filter could not be compiled; `text` is what a rule author is shown.
struct LuceneError {
  enum class Kind : uint8_t { ParseError, AstRootFailed, AstError, CompileError };
  Kind kind = Kind::ParseError;
  std::string text;

  const std::string& to_string() const { return text; }
};

// A regular expression that the engine refused.
struct CompileError {
  std::string message;  // the regular-expression engine's own
  std::string text() const { return "Regex compilation error: " + message; }
};

// A JSON number: unsigned or signed 64-bit integer, or a double.
struct JsonNumber {
  enum class Kind : uint8_t { Unsigned, Signed, Double };
  Kind kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;

  // The whole text read with the JSON number grammar; nothing when it is not one.
  static std::optional<JsonNumber> parse(std::string_view text);
};

class Cexpr {
 public:
  virtual ~Cexpr() = default;
  virtual std::string debug() const = 0;
  virtual bool exec(const DynValue& value) const = 0;
};

class ComplexCexpr final : public Cexpr {
 public:
  std::vector<std::unique_ptr<Cexpr>> must, must_not, should;

  std::string debug() const override;
  bool exec(const DynValue& value) const override;
};

// A /regular expression/: the whole text must match, case-sensitively.
struct RegexCexpr {
  std::shared_ptr<const re2::RE2> regex;
};
// A bare word: `pattern` searched anywhere, ignoring case; `numeric_pattern` when the word is a number.
struct SingleTermCexpr {
  std::shared_ptr<const re2::RE2> pattern;
  std::optional<JsonNumber> numeric_pattern;
};
// A quoted phrase, as the syntax tree gives it.
struct PhraseCexpr {
  std::string phrase;
  bool exec(const DynValue& value) const;
  bool matches(std::string_view text) const;  // case-insensitive substring
};
using QueryCexpr = std::variant<RegexCexpr, SingleTermCexpr, PhraseCexpr>;

class UnitCexpr final : public Cexpr {
 public:
  std::optional<std::string> field;  // a JSON Pointer
  QueryCexpr query;

  std::string debug() const override;
  bool exec(const DynValue& value) const override;
};

using CompiledFilter = std::variant<std::unique_ptr<ComplexCexpr>, LuceneError>;

CompiledFilter compile_filter(std::string_view text);
std::variant<std::unique_ptr<Cexpr>, CompileError> compile_expression(const AstNode& node);
std::variant<std::unique_ptr<ComplexCexpr>, CompileError> compile_compound(const AstComplex& node);

// The pieces of compiling a word or a regex, for tests: the pattern text handed to the
// regular-expression engine.
std::string word_pattern(std::string_view word);
std::string regex_pattern(std::string_view regex);

}  // namespace zoral::lucene
