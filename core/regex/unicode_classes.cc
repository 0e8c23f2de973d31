#include "core/regex/unicode_classes.h"

#include <re2/re2.h>

namespace zoral::regex {
namespace {

// Letters, marks, decimal and letter numbers, connector punctuation and the two joiners.
constexpr std::string_view kWordItems = R"(\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}\x{200C}\x{200D})";
// The White_Space property.
constexpr std::string_view kSpaceItems =
    R"(\x{9}-\x{D}\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

void append_class(std::string& out, bool negated, std::string_view items) {
  out += negated ? "[^" : "[";
  out += items;
  out += ']';
}

}  // namespace

std::string with_unicode_classes(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  size_t class_start = 0;  // index of the first item after "[" or "[^"
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char e = p[++i];
      switch (e) {
        case 'd': out += R"(\p{Nd})"; continue;
        case 'D': out += R"(\P{Nd})"; continue;
        case 'w':
          if (in_class) out += kWordItems;
          else append_class(out, false, kWordItems);
          continue;
        case 's':
          if (in_class) out += kSpaceItems;
          else append_class(out, false, kSpaceItems);
          continue;
        case 'W':
        case 'S':
          if (in_class) break;
          append_class(out, true, e == 'W' ? kWordItems : kSpaceItems);
          continue;
        default: break;
      }
      out += c;
      out += e;
      continue;
    }
    if (!in_class) {
      if (c == '[') {
        in_class = true;
        out += c;
        if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
        class_start = i + 1;
        continue;
      }
    } else if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      // A named class such as [:alpha:] inside a bracket class: copied whole.
      size_t end = p.find(":]", i + 2);
      if (end != std::string_view::npos) {
        out.append(p.substr(i, end + 2 - i));
        i = end + 1;
        continue;
      }
    } else if (c == ']' && i != class_start) {
      in_class = false;
    }
    out += c;
  }
  return out;
}

std::unique_ptr<re2::RE2> compile(std::string_view pattern) {
  re2::RE2::Options options;  // UTF-8
  options.set_log_errors(false);
  return std::make_unique<re2::RE2>(with_unicode_classes(pattern), options);
}

}  // namespace zoral::regex
