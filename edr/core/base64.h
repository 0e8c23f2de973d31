// base64.h — the standard base64 alphabet with padding.
#pragma once

#include <string>
#include <string_view>

#include "edr/core/error.h"

namespace travik {

// Strict decoding; line feeds and carriage returns are skipped anywhere.
Result<std::string> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view data);

}  // namespace travik
