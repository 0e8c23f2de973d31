// case.h — the two spellings rule texts are brought to before names are compared:
// snake case (command_line) and upper camel case (CommandLine). Both cut the text into
// the same words; both are pure and never fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zoral::sigma {

// The words of a text: cut at "-", "_" and blanks, and where the case or digit class changes.
std::vector<std::string> split_words(std::string_view text);
std::string to_snake_case(std::string_view text);
std::string to_upper_camel_case(std::string_view text);

}  // namespace zoral::sigma
