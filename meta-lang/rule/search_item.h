// search_item.h — one search term (a field key with modifiers and its values) turned into
// a search item: the modifiers read, global names replaced by their lists, wildcard values
// made into anchored regular expressions, and the data registered in the rule's definitions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "meta-lang/rule/model.h"

namespace zoral::sigma {

// A rule's own globals: name to values, in the order written.
using RuleGlobals = std::vector<std::pair<std::string, std::vector<std::string>>>;

// `pieces`: the trimmed key split at every "|" (the field name first, then the modifiers).
SigmaResult<SearchItem> build_search_item(const std::vector<std::string>& pieces, std::vector<std::string> values,
                                          Definitions& definitions, const FieldMappers& mappers,
                                          const RuleGlobals& globals, PlatformType platform);

// A wildcard value as an expression that matches the whole field: "*" is ".*", "?" is
// ".?", a backslash before either makes it literal. Sets `wild` when the value holds an
// unescaped wildcard.
std::string translate_wildcard(std::string_view value, bool& wild);

}  // namespace zoral::sigma
