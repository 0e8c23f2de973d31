// kql.h — filter texts: definitions (shortcuts, aliases) and expressions
// separated by ";", compiled once into a matcher that answers, for any
// protocol-buffer message, whether the first, all, or how many expressions hold.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/filter/conditions.h"
#include "proto/filter/extractor.h"
#include "proto/filter/querystring.h"
#include "proto/filter/result.h"

namespace filter::kql {

using querystring::ConditionPtr;

class MatchPlan;

struct KQLMatcherConfig {
  bool CaseInsensitiveWildcard = false;  // lower-case the field's text before a glob
};

// Rewrites an expression's text before it is parsed.
class CompileOption {
 public:
  virtual ~CompileOption() = default;
  virtual std::string Apply(const std::string& expression) const = 0;
};

// Puts a field path in the place of a short name written as a field.
class ExpressionShortcut : public CompileOption {
 public:
  ExpressionShortcut(std::string shortcut, std::string expr);
  ~ExpressionShortcut() override;
  std::string Apply(const std::string& expression) const override;

  std::string Shortcut;
  std::string Expr;

 private:
  std::shared_ptr<const void> pattern_;  // compiled search pattern
};

// An alias: a name that stands for any of several fields.
struct ExpandConditionFields {
  std::string ExpandField;
  std::vector<std::string> As;
};

class KQLMatcher {
 public:
  // The extractor is copied for each leaf; one serves every root condition.
  Result<bool> MatchesFirst(const ProtoExtractor& extractor) const;
  Result<bool> MatchesAll(const ProtoExtractor& extractor) const;
  Result<int> Matches(const ProtoExtractor& extractor) const;

  int RootConditionsCount() const { return static_cast<int>(rootConds_.size()); }
  const std::vector<ConditionPtr>& GetConditions() const { return rootConds_; }
  const std::vector<std::string>& RawRootConditions() const { return rawRootConds_; }
  const std::string& GetQuery() const { return rawQuery_; }
  const KQLMatcherConfig& Config() const { return config_; }
  void SetConfig(KQLMatcherConfig c) { config_ = c; }

  Result<void> ExpandConditions(const std::vector<ExpandConditionFields>& aliases);

  // One root condition against a message (true only with no error).
  bool EvaluateRoot(size_t index, const ProtoExtractor& extractor) const;

  // The answers of a plain walk of every tree in order, with the log lines of
  // one; the matching operations give the same answers faster while the
  // extractor does not log its lookups.
  Result<bool> MatchesFirstByWalk(const ProtoExtractor& extractor) const;
  Result<bool> MatchesAllByWalk(const ProtoExtractor& extractor) const;
  Result<int> MatchesByWalk(const ProtoExtractor& extractor) const;

 private:
  friend Result<KQLMatcher> compile(std::string_view, const std::optional<querystring::Options>&,
                                    const std::vector<std::shared_ptr<const CompileOption>>&);

  KQLMatcherConfig config_;
  std::vector<ConditionPtr> rootConds_;
  std::vector<std::string> rawRootConds_;
  std::string rawQuery_;
  // The trees laid out for evaluation; rebuilt whenever they change.
  std::shared_ptr<const MatchPlan> plan_;
};

// Compiles a filter text. `parser_options` go to every parse (absent: none);
// `options` rewrite every expression before the text's own shortcuts do.
Result<KQLMatcher> compile(std::string_view text, const std::optional<querystring::Options>& parser_options = {},
                           const std::vector<std::shared_ptr<const CompileOption>>& options = {});

}  // namespace filter::kql
