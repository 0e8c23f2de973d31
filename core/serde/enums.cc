#include "core/serde/enums.h"

namespace zoral::serde {

std::string snake_case(std::string_view name) {
  std::string out;
  for (std::size_t k = 0; k < name.size(); ++k) {
    char c = name[k];
    if (c >= 'A' && c <= 'Z') {
      // a new word starts at an upper-case letter after a lower-case one or a
      // digit, or before a lower-case one inside a run of capitals ("AVReport")
      bool after_lower = k > 0 && ((name[k - 1] >= 'a' && name[k - 1] <= 'z') || (name[k - 1] >= '0' && name[k - 1] <= '9'));
      bool run_end = k > 0 && name[k - 1] >= 'A' && name[k - 1] <= 'Z' && k + 1 < name.size() && name[k + 1] >= 'a' && name[k + 1] <= 'z';
      if (after_lower || run_end) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

bool unknown_code(std::uint64_t n, const std::uint64_t* codes, std::size_t count, const Value& at, Ctx& ctx) {
  std::string codes_text = "one of: ";
  for (std::size_t k = 0; k < count; ++k) {
    if (k) codes_text += ", ";
    codes_text += std::to_string(codes[k]);
  }
  return ctx.fail(text::invalid_value(std::to_string(n), codes_text), at.end);
}

}  // namespace zoral::serde
