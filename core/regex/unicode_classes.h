// unicode_classes.h — rule and pattern texts expect "\d", "\w" and "\s" to be Unicode classes;
// RE2's own are ASCII. These helpers rewrite a pattern text so RE2 gives them the Unicode
// meaning, and compile it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace zoral::regex {

// The pattern with every "\d", "\D", "\w", "\W", "\s" and "\S" replaced by its Unicode class
// (inside a bracket class "\W" and "\S" stay as they are: RE2 cannot nest a negated class).
// "\b" and "\B" keep RE2's ASCII word boundary. Everything else is copied unchanged.
std::string with_unicode_classes(std::string_view pattern);

// Compiles the rewritten pattern over UTF-8 text; the result may hold a compile error (ok()
// false, error() set). Never logs.
std::unique_ptr<re2::RE2> compile(std::string_view pattern);

}  // namespace zoral::regex
