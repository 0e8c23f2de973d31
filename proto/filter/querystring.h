// querystring.h — parses one filter expression («event_type: [10101 TO 10199]
// AND process.image.file.path: */bin/apt») into a condition tree.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/filter/conditions.h"
#include "proto/filter/result.h"

namespace filter::querystring {

// How deep a condition tree may nest (parentheses, NOT, changes between AND and
// OR): deeper input is refused, so no walk of a tree can exhaust the stack.
inline constexpr size_t kMaxNesting = 128;
std::string NestingError();  // "expression nests deeper than 128 levels"

struct Options {
  bool LowerCaseWildcard = false;  // lower-case glob patterns before compiling them
};

// What the parser actions ask of the parsing context.
class CustomizableLexer {
 public:
  virtual ~CustomizableLexer() = default;
  // May be absent; absent means every option off.
  virtual const Options* GetOptions() const = 0;
};

class ParseContext;
using ParserOption = std::function<void(ParseContext&)>;

// Sets the context's options (absent allowed).
ParserOption WithOptions(std::optional<Options> options);

// One query. An empty text gives no condition (null) and no error.
Result<ConditionPtr> Parse(std::string_view query, const std::vector<ParserOption>& options = {});

// Leaf constructors the grammar uses; their errors abort the parse.
Result<std::shared_ptr<WildcardCondition>> MustNewWildcardCondition(std::string_view pattern, const Options* options);
Result<std::shared_ptr<NumberRangeCondition>> MustNewNumberRangeCondition(const std::optional<std::string>& start,
                                                                         const std::optional<std::string>& end,
                                                                         bool include_start, bool include_end);

class ParseContext : public CustomizableLexer {
 public:
  const Options* GetOptions() const override { return options_ ? &*options_ : nullptr; }
  void SetOptions(std::optional<Options> o) { options_ = o; }

 private:
  std::optional<Options> options_ = Options{};
};

}  // namespace filter::querystring
