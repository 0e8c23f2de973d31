// patterns.h — the regular expressions that clean PowerShell script text before signatures
// read it: comments, the encoded-command switch, and common obfuscations. Each accessor
// compiles its pattern once per process (concurrent first callers wait) and shares it
// read-only. RE2 keeps every search linear in the script's length.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace zoral::powershell {

// A block comment "<#" .. "#>", or to the end of the text when it is not closed.
const re2::RE2& SCRIPT_BLOCK_COMMENT();
// Everything up to and including the first "#>": the tail of a comment opened earlier.
const re2::RE2& SCRIPT_BLOCK_COMMENT_END();
// A "#" not after a backslash, up to the first ";" or line end; the named group `comment`.
const re2::RE2& SCRIPT_LINE_COMMENT();
// Every abbreviation of the encoded-command switch, "-e" to "-encodedcommand", "-" or "/".
const re2::RE2& ENCODED_COMMAND_SWITCH();
// A quoted concatenation: from a quote and whitespace through a "+" to the last quote.
const re2::RE2& QUOTED_CONCATENATION();
// "[char]" and two or three digits; group 2 holds the digits.
const re2::RE2& CHAR_CODE_CAST();
// "$name = value;" with group 1 the name and group 2 the value without surrounding spaces.
const re2::RE2& VARIABLE_ASSIGNMENT();
// A FromBase64String call, optionally inside GzipStream and StreamReader constructors;
// group 2 is the quoted payload.
const re2::RE2& COMPRESSED_BASE64_PAYLOAD();

// The texts the accessors compile: the flag prefix followed by the alternatives joined by "|".
std::string pattern_text(std::string_view prefix, std::initializer_list<std::string_view> alternatives);

// The one alternative of COMPRESSED_BASE64_PAYLOAD, which holds double quotes.
std::string compressed_base64_payload_alternative();

// A reference to one variable, "$name" or "${name}", with the name's exact case and a word
// boundary after it; compiled anew for each assignment the deobfuscation handles.
std::unique_ptr<re2::RE2> variable_reference(std::string_view name);

}  // namespace zoral::powershell
