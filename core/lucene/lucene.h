// lucene.h — a user rule set read from one Lucene rules file: the rules in file order, each
// with its filter compiled into a program or the error that stopped it. Built once, then only
// read (by several threads at once) until a reload replaces it whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/lucene/compile.h"

namespace zoral::lucene {

struct LuceneCompiledProgram {
  // Not yet compiled (only while the file is read), compiled, or failed.
  std::variant<std::monostate, std::unique_ptr<ComplexCexpr>, LuceneError> program;
  std::string title;
  std::string filter;
  int32_t severity = 0;  // carried for the set's users, not interpreted here

  const ComplexCexpr* compiled() const;
  const LuceneError* error() const;
};

struct Lucene {
  std::vector<LuceneCompiledProgram> programs;

  // Reads and compiles the rules file; never fails. A missing path or an unusable file is
  // logged at error level when `problems_at_error_level`, else at info level, and gives an
  // empty set; a rule that does not compile stays in the set with its error.
  static Lucene from_file(const std::optional<std::string>& path, bool problems_at_error_level);

  // The same, but a file that cannot be used at all (missing, unreadable, not YAML, no rule
  // list) is answered with the logged reason instead of an empty set, so a reload can keep
  // the rules in force.
  static std::variant<Lucene, std::string> load(const std::optional<std::string>& path, bool problems_at_error_level);
};

}  // namespace zoral::lucene
