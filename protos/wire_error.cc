#include "protos/wire_error.h"

namespace zoral::protos {

std::string_view wire_type_name(WireType type) {
  switch (type) {
    case WireType::Varint: return "Varint";
    case WireType::SixtyFourBit: return "SixtyFourBit";
    case WireType::LengthDelimited: return "LengthDelimited";
    case WireType::StartGroup: return "StartGroup";
    case WireType::EndGroup: return "EndGroup";
    case WireType::ThirtyTwoBit: return "ThirtyTwoBit";
  }
  return "Invalid";
}

std::string WireDecodeError::text() const {
  std::string out = "failed to decode Protobuf message: ";
  for (const auto& [message, field] : path) {
    out.append(message).append(".").append(field).append(": ");
  }
  out += description;
  return out;
}

std::string WireEncodeError::text() const {
  return "EncodeError { required: " + std::to_string(required) +
         ", remaining: " + std::to_string(remaining) + " }";
}

}  // namespace zoral::protos
