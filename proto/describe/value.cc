#include "proto/describe/value.h"

#include <type_traits>

namespace eventmodel {

std::string TypeName(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "none";
        else if constexpr (std::is_same_v<T, bool>) return "bool";
        else if constexpr (std::is_same_v<T, int8_t>) return "int8";
        else if constexpr (std::is_same_v<T, int16_t>) return "int16";
        else if constexpr (std::is_same_v<T, int32_t>) return "int32";
        else if constexpr (std::is_same_v<T, int64_t>) return "int64";
        else if constexpr (std::is_same_v<T, uint8_t>) return "uint8";
        else if constexpr (std::is_same_v<T, uint16_t>) return "uint16";
        else if constexpr (std::is_same_v<T, uint32_t>) return "uint32";
        else if constexpr (std::is_same_v<T, uint64_t>) return "uint64";
        else if constexpr (std::is_same_v<T, double>) return "float64";
        else if constexpr (std::is_same_v<T, std::string>) return "string";
        else if constexpr (std::is_same_v<T, const Timestamp*>) return "*google.protobuf.Timestamp";
        else if constexpr (std::is_same_v<T, const Duration*>) return "*google.protobuf.Duration";
        else if constexpr (std::is_same_v<T, Timestamp>) return "google.protobuf.Timestamp";
        else return "google.protobuf.Duration";
      },
      value);
}

}  // namespace eventmodel
