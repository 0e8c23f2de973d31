// signature_tables.h — the tables the Linux signatures and rules use beside the mappings: the
// helper filters rules may name, and the pattern that recognises package-manager programs.
// Each is built on first use (concurrent first users wait) and then shared read-only.
#pragma once

#include <re2/re2.h>

#include "plugins/lin/table_types.h"

namespace zoral::plugins::lin::signature {

// The pattern as written: an optional "/", word-character directories, then a package
// manager's name; nothing is required after the name. "\w" is a Unicode word character.
inline constexpr std::string_view kPackageManagersPattern = R"(^/?(\w+/)*(yum|rpm|dpkg|apt|pacman|dnf))";

// Compiled kPackageManagersPattern (linear-time engine); search it unanchored with
// RE2::PartialMatch — the pattern anchors itself at the start of the text.
const re2::RE2& PACKAGE_MANAGERS();

// The helper filters Linux rules can name (first table, nine helpers taking ("ctx",
// "LinuxHostContext"), ("event", "Event"), ("reason", "TriggerReason")); the second is empty.
const HelpersLookup& SIGMA_HELPERS_LOOKUP_LIN();

}  // namespace zoral::plugins::lin::signature
