// packed_reader.h — reading a packed message from self-describing input through the
// type-URL registry: a map whose "@type" names a registered type URL and whose other
// entries are the message's own keys, in any order around "@type".
#pragma once

#include <memory>
#include <string_view>
#include <variant>

#include "protos/erased_reader.h"
#include "protos/type_registry.h"

namespace zoral::protos {

using PackedResult = std::variant<std::unique_ptr<MessageSerde>, ErasedError>;

// Reads a packed message from the source (which must hold a map).
PackedResult read_packed_message(ErasedSource& source);
// The same from JSON text; a syntax error is a custom error with its position.
PackedResult read_packed_json(std::string_view text);

}  // namespace zoral::protos
