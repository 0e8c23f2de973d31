#include "proto/filter/kql.h"

#include <re2/re2.h>

#include "proto/filter/log.h"
#include "proto/filter/plan.h"
#include "proto/filter/unicode.h"

namespace filter::kql {

using namespace querystring;

namespace {

constexpr std::string_view kAliasPrefix = "#!alias:";
constexpr std::string_view kShortcutPrefix = "#!shortcut:";

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0, end = 0;
  bool seen = false;
  for (size_t pos = 0; pos < s.size();) {
    size_t at = pos;
    if (!IsWhiteSpace(NextRune(s, &pos))) {
      if (!seen) start = at, seen = true;
      end = pos;
    }
  }
  return seen ? s.substr(start, end - start) : std::string_view();
}

std::string_view TrimSet(std::string_view s, std::string_view set) {
  size_t b = s.find_first_not_of(set);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(set);
  return s.substr(b, e - b + 1);
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  size_t pos = 0;
  for (size_t at; (at = s.find(from, pos)) != std::string_view::npos; pos = at + from.size()) {
    out.append(s.substr(pos, at - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

// A backslash ending a line, the line break and the spaces that begin the
// next line disappear; without a space after the break it is no continuation.
std::string JoinContinuations(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\\' && i + 2 < s.size() && s[i + 1] == '\n' && s[i + 2] == ' ') {
      i += 2;
      while (i < s.size() && s[i] == ' ') ++i;
      continue;
    }
    out.push_back(s[i++]);
  }
  return out;
}

struct Definition {
  std::string body;  // trimmed text after the prefix
  std::string line;  // from the prefix to the end of its line, trimmed
};

std::vector<Definition> FindDefinitions(std::string_view s, std::string_view prefix) {
  std::vector<Definition> out;
  for (size_t pos = 0;;) {
    size_t at = s.find(prefix, pos);
    if (at == std::string_view::npos) break;
    size_t eol = s.find('\n', at);
    if (eol == std::string_view::npos) eol = s.size();
    out.push_back({std::string(TrimSpace(s.substr(at + prefix.size(), eol - at - prefix.size()))),
                   std::string(TrimSpace(s.substr(at, eol - at)))});
    pos = eol;
  }
  return out;
}

// A "#" not after a backslash starts a comment that runs to the end of its line.
std::string DeleteComments(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '#' && (i == 0 || s[i - 1] != '\\')) {
      while (i < s.size() && s[i] != '\n') ++i;
      if (i < s.size()) out.push_back('\n');
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// Ends an expression at each ";" after a character other than a backslash,
// pairs taken from the left without overlap.
std::string MarkExpressionEnds(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (i + 1 < s.size() && s[i] != '\\' && s[i + 1] == ';') {
      out.push_back(s[i]);
      out.push_back('\n');
      i += 2;
      continue;
    }
    out.push_back(s[i++]);
  }
  return out;
}

// ---- evaluation ----

class Evaluator {
 public:
  Evaluator(const ProtoExtractor& extractor, const KQLMatcherConfig& config)
      : extractor_(extractor), config_(config), short_or_(!extractor.debug()) {}

  Outcome Eval(const Condition* c) {
    if (c == nullptr) return {};
    switch (c->kind) {
      case ConditionKind::kNot: {
        Outcome o = Eval(static_cast<const NotCondition*>(c)->Condition_.get());
        if (o.error) return {false, true};
        return {!o.value, false};
      }
      case ConditionKind::kAnd: {
        // The first operand that fails or does not hold decides; else the last one.
        const auto& ops = static_cast<const AndCondition*>(c)->Operands;
        for (size_t i = 0; i + 1 < ops.size(); ++i) {
          Outcome o = Eval(ops[i].get());
          if (o.error) return {false, true};
          if (!o.value) return {};
        }
        return ops.empty() ? Outcome{} : Eval(ops.back().get());
      }
      case ConditionKind::kOr: {
        // Failed operands count as false. Every operand is evaluated while
        // the extractor logs its lookups; otherwise the answer alone matters.
        bool any = false;
        for (const ConditionPtr& op : static_cast<const OrCondition*>(c)->Operands) {
          Outcome o = Eval(op.get());
          any = any || (o.value && !o.error);
          if (short_or_ && any) break;
        }
        return {any, false};
      }
      case ConditionKind::kTimeRange: return {};
      default: return Leaf(static_cast<const FieldableCondition*>(c));
    }
  }

 private:
  // Reads are pure, so one evaluation reads each path once; while the
  // extractor logs its lookups every leaf looks its field up itself.
  Extracted Lookup(const FieldableCondition* leaf) {
    if (!short_or_) {
      ProtoExtractor e = extractor_;
      return e.ExtractValue(leaf->GetField(), leaf->FieldHash());
    }
    for (size_t i = 0; i < memo_size_; ++i) {
      if (memo_[i].hash == leaf->FieldHash() && *memo_[i].path == leaf->GetField()) return memo_[i].value;
    }
    ProtoExtractor e = extractor_;
    Extracted x = e.ExtractValue(leaf->GetField(), leaf->FieldHash());
    if (memo_size_ < kMemo) memo_[memo_size_++] = {leaf->FieldHash(), &leaf->GetField(), x};
    return x;
  }

  Outcome Leaf(const FieldableCondition* leaf) {
    Extracted x = Lookup(leaf);
    std::string_view text;
    if (x.found && x.kind == kKindString) text = x.value.Text(&scratch_);
    return LeafOutcome(leaf, x, text, config_);
  }

  struct Memo {
    size_t hash;
    const std::string* path;
    Extracted value;
  };
  static constexpr size_t kMemo = 32;

  const ProtoExtractor& extractor_;
  const KQLMatcherConfig& config_;
  bool short_or_;
  std::string scratch_;
  Memo memo_[kMemo];
  size_t memo_size_ = 0;
};

// ---- alias expansion ----

// The lines of a right-leaning pair per copy; the pairs are one chain now,
// named by its address.
void LogTree(size_t n, const void* chain) {
  if (Logger() == nullptr) return;
  int count = static_cast<int>(n);
  Log(LogLevel::kDebug, "Expanded OR nodes count is {}", count - 1);
  Log(LogLevel::kDebug, "Building OR tree for {} nodes at the right branch", count - 1);
  for (size_t k = 0; k + 1 < n; ++k) Log(LogLevel::kDebug, "Creating right branch for {}", chain);
  Log(LogLevel::kDebug, "Building COND tree for {} nodes at the left branch", count - 3);
  for (size_t k = 0; k + 2 < n; ++k) Log(LogLevel::kDebug, "Creating left branch for {}", chain);
  Log(LogLevel::kDebug, "Assigning last conds for branch {}", chain);
}

// The parser bounds a tree's depth, so this walk stays shallow; chains are
// walked along, not down.
Result<ConditionPtr> Expand(const ConditionPtr& c, const ExpandConditionFields& alias) {
  if (!c) return c;
  switch (c->kind) {
    case ConditionKind::kAnd:
    case ConditionKind::kOr: {
      for (ConditionPtr& op : static_cast<ChainCondition*>(c.get())->Operands) {
        auto e = Expand(op, alias);
        if (!e) return e;
        op = *e;
      }
      return c;
    }
    case ConditionKind::kNot: {
      auto* n = static_cast<NotCondition*>(c.get());
      auto inner = Expand(n->Condition_, alias);
      if (!inner) return inner;
      n->Condition_ = *inner;
      return c;
    }
    case ConditionKind::kTimeRange:
      return Error(std::string("unexpandable srcCond type ") + c->TypeName());
    default: break;
  }
  auto* leaf = static_cast<FieldableCondition*>(c.get());
  if (leaf->GetField() != alias.ExpandField) return c;
  size_t n = alias.As.size();
  std::vector<ConditionPtr> copies;
  for (const std::string& field : alias.As) {
    auto copy = leaf->Clone();
    copy->SetField(field);
    copies.push_back(std::move(copy));
  }
  // The OR chain over copies 0..n-3, then copy n-1, then copy n-2: the order
  // of the right-leaning pairs the expansion has always made.
  std::swap(copies[n - 1], copies[n - 2]);
  auto chain = std::make_shared<OrCondition>(std::move(copies));
  LogTree(n, chain.get());
  return ConditionPtr(chain);
}

}  // namespace

// ---- shortcuts ----

ExpressionShortcut::ExpressionShortcut(std::string shortcut, std::string expr)
    : Shortcut(std::move(shortcut)), Expr(std::move(expr)) {
  // The name stands for itself: its characters carry no pattern meaning.
  RE2::Options opts;
  opts.set_log_errors(false);
  auto re = std::make_shared<RE2>("(^|[.( ])" + RE2::QuoteMeta(Shortcut) + "([:.])", opts);
  pattern_ = std::move(re);
}

ExpressionShortcut::~ExpressionShortcut() = default;

std::string ExpressionShortcut::Apply(const std::string& expression) const {
  const RE2& re = *static_cast<const RE2*>(pattern_.get());
  if (!re.ok()) return expression;
  std::string out;
  re2::StringPiece text(expression);
  re2::StringPiece m[3];
  size_t pos = 0;
  while (pos <= expression.size() && re.Match(text, pos, expression.size(), RE2::UNANCHORED, m, 3)) {
    size_t at = static_cast<size_t>(m[0].data() - expression.data());
    Log(LogLevel::kDebug, "Applying shortcut: {} -> {}: found pattern: {}", Shortcut, Expr, std::string(m[0]));
    out.append(expression, pos, at - pos);
    out.append(m[1].data(), m[1].size());
    out.append(Expr);
    out.append(m[2].data(), m[2].size());
    pos = at + m[0].size();
  }
  out.append(expression, std::min(pos, expression.size()), std::string::npos);
  Log(LogLevel::kDebug, "Shortcut replaced: {}", out);
  return out;
}

// ---- compile ----

Result<KQLMatcher> compile(std::string_view input, const std::optional<Options>& parser_options,
                           const std::vector<std::shared_ptr<const CompileOption>>& options) {
  std::string text = JoinContinuations(input);

  std::vector<ExpandConditionFields> aliases;
  std::vector<std::string> alias_lines;
  for (const Definition& d : FindDefinitions(text, kAliasPrefix)) {
    size_t eq = d.body.find('=');
    if (eq == std::string::npos) return Error("bad alias format: " + d.body);
    std::string values = d.body.substr(eq + 1);
    ExpandConditionFields alias{d.body.substr(0, eq), {}};
    for (size_t pos = 0;;) {
      size_t comma = values.find(',', pos);
      alias.As.push_back(values.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    if (alias.As.size() < 2) return Error("not enough alias values (min: 2): " + values);
    aliases.push_back(std::move(alias));
    alias_lines.push_back(d.line);
  }

  std::vector<std::shared_ptr<const CompileOption>> all_options = options;
  for (const Definition& d : FindDefinitions(text, kShortcutPrefix)) {
    size_t eq = d.body.find('=');
    if (eq == std::string::npos) return Error("bad shortcut format: " + d.body);
    all_options.push_back(std::make_shared<ExpressionShortcut>(std::string(TrimSpace(d.body.substr(0, eq))),
                                                               std::string(TrimSpace(d.body.substr(eq + 1)))));
  }

  Log(LogLevel::kDebug, "Trimming comments");
  text = DeleteComments(text);
  Log(LogLevel::kDebug, "Removing extra empty lines");
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == '\t'; });
  Log(LogLevel::kDebug, "Unescaping sharps (comments)");
  text = ReplaceAll(text, "\\#", "#");
  Log(LogLevel::kDebug, "Processing expressions");
  text = MarkExpressionEnds(text);
  Log(LogLevel::kDebug, "Unescaping semicolons (end of expressions)");
  text = ReplaceAll(text, "\\;", ";");

  struct Part {
    std::string trimmed, formatted;
    ConditionPtr condition;
  };
  std::vector<Part> parts;
  const std::vector<ParserOption> parse_options{WithOptions(parser_options)};
  int number = 0;
  for (size_t pos = 0;; ++number) {
    size_t nl = text.find('\n', pos);
    std::string_view raw = std::string_view(text).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    std::string trimmed(TrimSet(raw, " \t;"));
    if (trimmed.empty()) {
      Log(LogLevel::kWarn, "Got empty expression {}, skipping", number);
    } else {
      std::string formatted = trimmed;
      if (!all_options.empty()) {
        for (const auto& o : all_options) formatted = o->Apply(formatted);
        Log(LogLevel::kDebug, "Formatting expression {}: {} -> {}", number, trimmed, formatted);
      }
      auto cond = Parse(formatted, parse_options);
      if (!cond) return Error(fmt::format("unable to parse expression {}: {}", number, cond.error().message()));
      parts.push_back({std::move(trimmed), std::move(formatted), std::move(*cond)});
    }
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }

  KQLMatcher m;
  Log(LogLevel::kDebug, "Removing empty conditions");
  for (const Part& p : parts) {
    m.rootConds_.push_back(p.condition);
    m.rawRootConds_.push_back(p.formatted);
  }

  std::string shown = text;
  for (const Part& p : parts) shown = ReplaceAll(shown, p.trimmed, p.formatted + ";");
  std::string raw;
  for (const std::string& l : alias_lines) raw += l + "\n";
  for (size_t pos = 0;;) {
    size_t nl = shown.find('\n', pos);
    raw += std::string(TrimSpace(std::string_view(shown).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos)));
    raw += "\n";
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  m.rawQuery_ = std::string(TrimSpace(raw));
  m.plan_ = std::make_shared<const MatchPlan>(m.rootConds_);

  if (!aliases.empty()) {
    Log(LogLevel::kInfo, "Expaning expressions...");
    if (auto r = m.ExpandConditions(aliases); !r) return r.error();
  }
  return m;
}

Result<void> KQLMatcher::ExpandConditions(const std::vector<ExpandConditionFields>& aliases) {
  for (ConditionPtr& root : rootConds_) {
    for (const ExpandConditionFields& alias : aliases) {
      if (alias.As.size() < 2) {
        Log(LogLevel::kWarn, "Invalid expansions count: {}, must be > 1", alias.As.size());
        continue;
      }
      auto r = Expand(root, alias);
      if (!r) return r.error();
      root = *r;
    }
  }
  plan_ = std::make_shared<const MatchPlan>(rootConds_);
  return {};
}

bool KQLMatcher::EvaluateRoot(size_t index, const ProtoExtractor& extractor) const {
  Evaluator ev(extractor, config_);
  Outcome o = ev.Eval(rootConds_[index].get());
  return o.value && !o.error;
}

Result<bool> KQLMatcher::MatchesFirstByWalk(const ProtoExtractor& extractor) const {
  if (rootConds_.empty()) return true;
  Evaluator ev(extractor, config_);
  for (size_t i = 0; i < rootConds_.size(); ++i) {
    Log(LogLevel::kDebug, "Checking condition {}", rawRootConds_[i]);
    Outcome o = ev.Eval(rootConds_[i].get());
    if (o.value && !o.error) return true;
  }
  return false;
}

Result<bool> KQLMatcher::MatchesAllByWalk(const ProtoExtractor& extractor) const {
  Evaluator ev(extractor, config_);
  bool all = true;
  for (const ConditionPtr& c : rootConds_) {
    Outcome o = ev.Eval(c.get());
    all = all && o.value && !o.error;
  }
  return all;
}

Result<int> KQLMatcher::MatchesByWalk(const ProtoExtractor& extractor) const {
  Evaluator ev(extractor, config_);
  int n = 0;
  for (const ConditionPtr& c : rootConds_) {
    Outcome o = ev.Eval(c.get());
    if (o.value && !o.error) ++n;
  }
  return n;
}

// While the extractor logs its lookups, every lookup of the walk must happen
// in its order; otherwise only the answers and the "Checking condition" lines
// can be seen, and the plan may skip roots and reads.

Result<bool> KQLMatcher::MatchesFirst(const ProtoExtractor& extractor) const {
  if (rootConds_.empty()) return true;
  if (plan_ == nullptr || extractor.debug()) return MatchesFirstByWalk(extractor);
  PlanRun run(*plan_, extractor, config_);
  // Roots the plan skips cannot hold; their lines are written all the same.
  const bool logging = Logger() != nullptr;
  size_t logged = 0;
  auto log_to = [&](size_t end) {
    for (; logged < end; ++logged) Log(LogLevel::kDebug, "Checking condition {}", rawRootConds_[logged]);
  };
  for (uint32_t i : run.Candidates()) {
    if (run.Root(i)) {
      if (logging) log_to(i + 1);
      return true;
    }
  }
  if (logging) log_to(rootConds_.size());
  return false;
}

Result<bool> KQLMatcher::MatchesAll(const ProtoExtractor& extractor) const {
  if (plan_ == nullptr || extractor.debug()) return MatchesAllByWalk(extractor);
  PlanRun run(*plan_, extractor, config_);
  std::span<const uint32_t> candidates = run.Candidates();
  if (candidates.size() < rootConds_.size()) return false;
  for (uint32_t i : candidates) {
    if (!run.Root(i)) return false;
  }
  return true;
}

Result<int> KQLMatcher::Matches(const ProtoExtractor& extractor) const {
  if (plan_ == nullptr || extractor.debug()) return MatchesByWalk(extractor);
  PlanRun run(*plan_, extractor, config_);
  int n = 0;
  for (uint32_t i : run.Candidates()) n += run.Root(i) ? 1 : 0;
  return n;
}

}  // namespace filter::kql
