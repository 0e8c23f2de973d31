// glob.h — shell-style patterns matched against a whole text.
//
// "*" matches any run (also "/" and the empty run), "?" one character, "[abc]",
// "[a-z]", "[!abc]" one character of or outside a set, "{a,b}" one of the
// alternatives, "\" makes the next character literal. Every pattern compiles to
// an anchored RE2 expression, so matching is linear in the text; patterns made
// only of literals and "*" also get a direct matcher that gives the same answers
// without running the automaton, since they are the bulk of event filters.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "proto/filter/result.h"

namespace re2 {
class RE2;
}

namespace filter {

class Glob {
 public:
  static Result<std::shared_ptr<const Glob>> Compile(std::string_view pattern);
  ~Glob();

  bool Match(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }
  // The RE2 expression the pattern became (for tests and debugging).
  const std::string& expression() const { return expression_; }

 private:
  Glob() = default;

  std::string pattern_;
  std::string expression_;
  std::unique_ptr<re2::RE2> re_;
  // Cheap rejections that hold for every pattern.
  std::string prefix_, suffix_;
  size_t min_size_ = 0;
  // Literals-and-stars patterns: the literal pieces between the stars.
  bool simple_ = false;
  bool leading_star_ = false, trailing_star_ = false;
  std::vector<std::string> pieces_;
};

}  // namespace filter
