// patterns.h — the fixed patterns of the Suricata support. Each is compiled on first use under
// a one-time guard and then shared read-only by every thread.
#pragma once

#include <re2/re2.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace zoral::suricata::patterns {

// A whole text in double quotes; group 1 is the inside.
const re2::RE2& unquote();
// One key and value pair of a metadata option; group 1 the key, group 2 the value.
const re2::RE2& metadata();
// A pcre option: a slash, the pattern (group 1), a slash and flag letters.
const re2::RE2& pcre_syntax();

// The inside of `text` when the whole text is in double quotes.
std::optional<std::string_view> unquoted(std::string_view text);
// A negated option value is written before its quotes (content:!"abc";), so the rule grammar
// leaves them in: the text inside them, or the text as it is.
inline std::string_view without_quotes(std::string_view text) { return unquoted(text).value_or(text); }
// Every non-overlapping (key, value) match of the metadata pattern, left to right.
std::vector<std::pair<std::string_view, std::string_view>> metadata_pairs(std::string_view text);

}  // namespace zoral::suricata::patterns
