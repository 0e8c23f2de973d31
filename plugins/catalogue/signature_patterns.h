// signature_patterns.h — the fixed regular expressions that hand-written signatures test event
// texts against. Each accessor builds its pattern once per process (concurrent first callers
// wait) and returns the same shared, read-only value afterwards. RE2: searches take time linear
// in the text, which comes from monitored hosts.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace zoral::plugins::patterns {

// Command lines running sudo with LD_PRELOAD set after it.
const re2::RE2& ld_preload();
// Library symbol names worth watching when overloaded (any letter case).
const re2::RE2& userland_symbol_hook();
// Paths of the system libraries whose overwrite is suspicious (any letter case).
const re2::RE2& illegitimate_libs_owerwrite();
// Image paths of the test program (anchored at the end only).
const re2::RE2& special_test_sig();
// DNS answer names of the VermilionStrike command servers (any letter case).
const re2::RE2& vermilion_strike();
// The mail hand-off that a web server legitimately runs through a shell.
const re2::RE2& suspected_reverse_shell();
// Image path of the parent process (exact) to the command line that is excused for it.
const std::map<std::string, const re2::RE2*, std::less<>>& suspected_reverse_shell_excuses();
// A path ending in "." and one of the known source, data and archive extensions; captures
// the extension as `suffix`. Case-sensitive: callers lower the text first.
const re2::RE2& cryptor_files_manipulation();

// True when the pattern matches anywhere in the text (unless the pattern anchors itself).
bool search(const re2::RE2& re, std::string_view text);
// The `suffix` of a path that the cryptor pattern matches; the view points into the argument.
std::optional<std::string_view> cryptor_suffix(std::string_view lowered_path);

// The extension list of the cryptor pattern, in pattern order, and the pattern's full text.
std::span<const std::string_view> cryptor_extensions();
std::string cryptor_pattern_text();

}  // namespace zoral::plugins::patterns
