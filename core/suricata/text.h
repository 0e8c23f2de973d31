// text.h — the character questions of the Suricata grammars and converters: Unicode white
// space, full case mapping, lossy UTF-8, and decimal integers read with the standard reader's
// messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/suricata/error.h"
#include "meta-lang/text/unicode_text.h"

namespace zoral::suricata {

using sigma::split_text;
using sigma::to_lower_text;
using sigma::to_upper_text;
using sigma::trim_white_space;

// The length in bytes of the UTF-8 character at `pos` (an invalid sequence counts as one).
size_t char_length_at(std::string_view s, size_t pos);
// The length of the character at `pos` when it has the White_Space property, else 0.
size_t white_space_at(std::string_view s, size_t pos);

// `bytes` as UTF-8 text, each sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Decimal integers: an optional "+" (and "-" for signed types), then digits only. The errors are
// of the kind ParseInt with the texts "cannot parse integer from empty string", "invalid digit
// found in string", "number too large to fit in target type", "number too small to fit in
// target type", found scanning from the left.
SuricataResult<int32_t> parse_i32(std::string_view s);
SuricataResult<uint16_t> parse_u16(std::string_view s);

}  // namespace zoral::suricata
