// base64_nested.h — peels Base64 layers (whole input, UTF-16 narrowed, or word by word) off
// an encoded command-line argument; whatever cannot be decoded comes back as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zoral::context {

// `separator` must not be empty; `max_depth` at most 254.
std::string decode_base64_nested(std::string_view input, std::string_view separator, bool little_endian,
                                 std::uint8_t max_depth, std::optional<std::uint8_t> depth = std::nullopt);

}  // namespace zoral::context
