// text_command.h — reading the lines of the text-command socket: white space as Unicode's
// White_Space property has it, UTF-8 validity, the split into words, and the counts that
// commands take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error/result.h"

namespace zoral::server {

std::string_view trim_white_space(std::string_view s);  // both ends
std::string_view rtrim_white_space(std::string_view s);
bool valid_utf8(std::string_view s);
// Splits at single `sep` characters into at most `max` pieces; the last keeps the rest.
std::vector<std::string_view> splitn(std::string_view s, size_t max, char sep = ' ');

// A trimmed request line's first word and what follows the space after it.
struct CommandWords {
  std::string_view word, args;
};
CommandWords split_command(std::string_view trimmed);

// A decimal count with an optional leading '+'; the error names what is wrong with it.
Result<uint64_t> parse_count(std::string_view digits);

}  // namespace zoral::server
