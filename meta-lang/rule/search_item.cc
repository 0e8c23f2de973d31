#include "meta-lang/rule/search_item.h"

#include <optional>

#include "meta-lang/text/unicode_text.h"

namespace zoral::sigma {
namespace {

enum class Action : std::uint8_t { Regex, StartsWith, EndsWith, Contains, Equals, Wildcard, InvokeUtils };
enum class Aggregation : std::uint8_t { All, Any };

std::optional<Action> action_word(std::string_view word) {
  if (word == "re" || word == "match") return Action::Regex;
  if (word == "startswith") return Action::StartsWith;
  if (word == "endswith") return Action::EndsWith;
  if (word == "contains") return Action::Contains;
  if (word == "equals") return Action::Equals;
  if (word == "wildcard") return Action::Wildcard;
  return std::nullopt;
}

struct Builder {
  std::string field;
  bool negated = false;
  bool global = false;
  std::optional<Aggregation> aggregation;
  std::optional<bool> case_sensitive;
  std::optional<Action> action;

  // The first modifier: an action with an optional "cl" or "cs" suffix, or nothing.
  bool read_action(const std::string& m) {
    if (m == "invoke_utils") {
      action = Action::InvokeUtils;
      return true;
    }
    std::size_t cut = m.find('_');
    auto act = action_word(std::string_view(m).substr(0, cut));
    if (!act) return false;
    if (cut == std::string::npos) {
      action = act;
      return true;
    }
    std::string_view rest = std::string_view(m).substr(cut + 1);
    std::string_view suffix = rest.substr(0, rest.find('_'));
    if (suffix != "cl" && suffix != "cs") return false;
    action = act;
    case_sensitive = suffix == "cs";
    return true;
  }

  SigmaResult<void> read_flag(const std::string& m) {
    if (m == "not") {
      if (negated) return SigmaError::from("negation already set for field: '" + field + "'");
      negated = true;
    } else if (m == "global") {
      if (global) return SigmaError::from("global already set for field: '" + field + "'");
      global = true;
    } else if ((m == "all" || m == "any") && (action == Action::Contains || action == Action::InvokeUtils)) {
      if (aggregation) {
        return SigmaError::from("aggregation already set: '" + field + "' - Some(" +
                                (*aggregation == Aggregation::All ? "All" : "Any") + ")");
      }
      aggregation = m == "all" ? Aggregation::All : Aggregation::Any;
    } else {
      return SigmaError::from("unexpected modifier: '" + m + "', for field: '" + field + "'");
    }
    return {};
  }
};

const plugins::lin::GlobalsTable* outer_globals(const FieldMappers& mappers, PlatformType platform) {
  if (platform == PlatformType::Macos) return nullptr;
  const auto& table = mappers.of(platform).globals;
  return table ? &*table : nullptr;
}

SigmaResult<std::vector<std::string>> resolve_globals(const std::vector<std::string>& names,
                                                      const FieldMappers& mappers, const RuleGlobals& globals,
                                                      PlatformType platform) {
  const plugins::lin::GlobalsTable* outer = outer_globals(mappers, platform);
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const std::vector<std::string>* rule_values = nullptr;
    for (const auto& [n, v] : globals) {
      if (n == name) rule_values = &v;
    }
    auto in_outer = outer ? outer->find(std::string_view(name)) : decltype(outer->end()){};
    bool outer_found = outer && in_outer != outer->end();
    if (outer_found && rule_values) {
      return SigmaError::from("ambiguous global, defined both in outer scope and rule scope: " + name);
    }
    if (rule_values) {
      out.insert(out.end(), rule_values->begin(), rule_values->end());
    } else if (outer_found) {
      for (std::string_view v : in_outer->second) out.emplace_back(v);
    } else {
      return SigmaError::from("unable to resolve global: " + name);
    }
  }
  return out;
}

void append_escaped(std::string& out, const std::string& literal) {
  static constexpr std::string_view kSpecial = "#$&()*+-.?[]\\^{}|~";
  for (char c : literal) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
}

}  // namespace

std::string translate_wildcard(std::string_view value, bool& wild) {
  std::string out = "^", buffer;
  bool escape = false;
  std::size_t pos = 0;
  auto take = [&]() {
    std::size_t start = pos;
    next_code_point(value, pos);
    return std::string(value.substr(start, pos - start));
  };
  while (pos < value.size()) {
    std::string c = take();
    if (c == "\\") {
      if (!escape) {
        buffer += c;
        escape = true;
        continue;
      }
      if (pos >= value.size()) break;
      c = take();
      if (c == "\\") {
        buffer += c;
        continue;
      }
      escape = false;
    }
    if (c == "*" || c == "?") {
      if (escape) {
        buffer.pop_back();
        buffer += c;
        escape = false;
      } else {
        append_escaped(out, buffer);
        buffer.clear();
        out += '.';
        out += c;
        wild = true;
      }
    } else {
      buffer += c;
      escape = false;
    }
  }
  append_escaped(out, buffer);
  return out + "$";
}

SigmaResult<SearchItem> build_search_item(const std::vector<std::string>& pieces, std::vector<std::string> values,
                                          Definitions& definitions, const FieldMappers& mappers,
                                          const RuleGlobals& globals, PlatformType platform) {
  Builder b;
  b.field = pieces.empty() ? std::string() : pieces[0];
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string m = to_lower_text(trim_white_space(pieces[i]));
    if (i == 1 && b.read_action(m)) continue;
    if (!b.action) b.action = Action::Wildcard;
    if (auto flag = b.read_flag(m); !flag) return std::move(flag).error();
  }
  if (b.global) {
    auto resolved = resolve_globals(values, mappers, globals, platform);
    if (!resolved) return std::move(resolved).error();
    values = std::move(resolved).value();
  }
  SearchItem item;
  item.case_sensitive = b.case_sensitive.value_or(false);
  item.negated = b.negated;
  item.global = b.global;
  bool all = b.aggregation == Aggregation::All;
  using Tag = SearchKind::Tag;
  switch (b.action.value_or(Action::Wildcard)) {
    case Action::Regex:
      item.kind = {Tag::Regex, false, {}, definitions.add_regex(std::move(values), !item.case_sensitive)};
      break;
    case Action::StartsWith: item.kind = {Tag::StartsWith, false, {}, definitions.add_list(std::move(values))}; break;
    case Action::EndsWith: item.kind = {Tag::EndsWith, false, {}, definitions.add_list(std::move(values))}; break;
    case Action::Equals: item.kind = {Tag::Equals, false, {}, definitions.add_list(std::move(values))}; break;
    case Action::Contains: item.kind = {Tag::Contains, all, {}, definitions.add_list(std::move(values))}; break;
    case Action::InvokeUtils: item.kind = {Tag::InvokeUtils, all, std::move(values), 0}; break;
    case Action::Wildcard: {
      bool wild = false;
      std::vector<std::string> translated;
      translated.reserve(values.size());
      for (const std::string& v : values) translated.push_back(translate_wildcard(v, wild));
      item.kind = wild ? SearchKind{Tag::Regex, false, {}, definitions.add_regex(std::move(translated), !item.case_sensitive)}
                       : SearchKind{Tag::Equals, false, {}, definitions.add_list(std::move(values))};
      break;
    }
  }
  return item;
}

}  // namespace zoral::sigma
