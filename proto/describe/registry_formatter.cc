#include "proto/describe/registry_formatter.h"

#include <array>

namespace eventmodel::formatters {
namespace {

// Indexed by value.
constexpr std::array<std::string_view, 12> kRegistryTypes = {
    "REG_NONE",      "REG_SZ",           "REG_EXPAND_SZ",     "REG_BINARY",
    "REG_DWORD",     "REG_DWORD_BIG_ENDIAN", "REG_LINK",       "REG_MULTI_SZ",
    "REG_RESOURCE_LIST", "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST",
    "REG_QWORD",
};

}  // namespace

Result<std::string> WindowsRegistryDataTypeFormatter::Format(const Value& value) const {
  const int32_t* v = std::get_if<int32_t>(&value);
  if (v == nullptr) return Error("bad reg type, expected int32, got: " + TypeName(value));
  if (*v < 0 || static_cast<size_t>(*v) >= kRegistryTypes.size()) return std::string();
  return std::string(kRegistryTypes[static_cast<size_t>(*v)]);
}

Result<Value> WindowsRegistryDataTypeFormatter::Parse(std::string_view text) const {
  for (size_t i = 0; i < kRegistryTypes.size(); ++i) {
    if (kRegistryTypes[i] == text) return Value{static_cast<int32_t>(i)};
  }
  return Value{int32_t{0}};
}

}  // namespace eventmodel::formatters
