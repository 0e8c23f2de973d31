// parse.h — readers of the three settings file formats into the untyped tree.
#pragma once

#include <string_view>

#include "core/error/result.h"
#include "core/settings/value.h"

namespace zoral::settings {

// Lists and tables may nest this deep; a deeper document is refused, so no walk
// of a tree (its destructor included) can exhaust the stack.
inline constexpr size_t kMaxNesting = 128;

// Each returns the document's tree, or an Error (kind Serde/ConfigError) whose text names
// `origin` and the position of the fault. Keys are kept as written.
Result<Value> parse_toml(std::string_view text, std::string_view origin);
Result<Value> parse_json(std::string_view text, std::string_view origin);
// A stream of more than one document fails; an empty stream gives null.
Result<Value> parse_yaml(std::string_view text, std::string_view origin);

bool is_valid_utf8(std::string_view text);

}  // namespace zoral::settings
