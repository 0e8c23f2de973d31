// unicode_text.h — the small Unicode text services the rule language needs: the
// White_Space class, trimming, and full lower- and upper-casing of a text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zoral::sigma {

bool is_white_space(char32_t c);
// Removes Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);
// Full Unicode case mappings of a whole text (a character may map to several).
std::string to_lower_text(std::string_view text);
std::string to_upper_text(std::string_view text);

// Cuts a text at every `separator`, keeping empty pieces ("a||" gives "a", "", "").
std::vector<std::string> split_text(std::string_view text, char separator);

// Decodes the code point at `pos` and advances `pos`; a byte that starts no valid
// sequence reads as U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace zoral::sigma
