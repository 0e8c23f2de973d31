// store_buffer.h — the payload of one item record of the legacy event cache:
// a self-describing encoding of a record with one byte-string field, "Data".
// Two length-prefixed messages: the record type's definition (under a type
// number chosen by the writer), then the value under that number.
#pragma once

#include <string>
#include <string_view>

#include "edr/core/error.h"

namespace travik::ctl::legacy {

// The type number this writer gives the record (any number from 64 reads back).
inline constexpr int kStoreBufferType = 64;

std::string EncodeStoreBuffer(std::string_view data, int type_number = kStoreBufferType);
Result<std::string> DecodeStoreBuffer(std::string_view payload);

}  // namespace travik::ctl::legacy
