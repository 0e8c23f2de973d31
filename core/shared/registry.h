// registry.h — the Windows registry key or value an event touched (Reg), a
// value as the Windows host context keeps it (RegValue), and its type.
#pragma once

#include "core/shared/file.h"

namespace zoral::types {

enum class RegType : std::uint64_t {
  RegNone = 0, RegSz, RegExpandSz, RegBinary, RegDword, RegDwordBigEndian, RegLink, RegMultiSz, RegResourceList,
  RegFullResourceDescriptor, RegResourceRequirementsList, RegQword,
};

}  // namespace zoral::types

namespace zoral::serde {

template <>
struct EnumTraits<types::RegType> {
  static constexpr std::string_view kName = "RegType", kNamespace = "zoral::types";
  static constexpr std::uint64_t kCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  static constexpr std::string_view kVariants[] = {
      "RegNone", "RegSz", "RegExpandSz", "RegBinary", "RegDword", "RegDwordBigEndian", "RegLink", "RegMultiSz",
      "RegResourceList", "RegFullResourceDescriptor", "RegResourceRequirementsList", "RegQword"};
  static constexpr std::string_view kSchemaNames[] = {
      "REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD", "REG_DWORD_BIG_ENDIAN", "REG_LINK",
      "REG_MULTI_SZ", "REG_RESOURCE_LIST", "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST",
      "REG_QWORD"};
};

}  // namespace zoral::serde

namespace zoral::types {

struct Reg {
  std::string event_id;
  std::string key;
  RegType type_ = RegType::RegNone;
  std::optional<std::string> value;
  std::optional<std::string> value_raw;
  std::string value_name;
  std::uint32_t value_size = 0;
  static constexpr auto serde = sz::record<Reg>("Reg", "zoral::types",
      sz::field(&Reg::event_id, "event_id").omit_if_empty(), sz::field(&Reg::key, "key").omit_if_empty(),
      sz::field(&Reg::type_, "type_"), sz::field(&Reg::value, "value").omit_if_absent(),
      sz::field(&Reg::value_raw, "value_raw").omit_if_absent(),
      sz::field(&Reg::value_name, "value_name").omit_if_empty(), sz::field(&Reg::value_size, "value_size"))
      .defaulted();
};

struct RegValue {
  std::string value_raw;
  RegType value_type = RegType::RegNone;
  std::uint32_t value_size = 0;
  static constexpr auto serde = sz::record<RegValue>("RegValue", "zoral::types",
      sz::field(&RegValue::value_raw, "value_raw").omit_if_empty(), sz::field(&RegValue::value_type, "value_type"),
      sz::field(&RegValue::value_size, "value_size")).defaulted();
};

}  // namespace zoral::types

// Compiled once, in registry.cc.
namespace zoral::serde {
extern template struct Codec<types::Reg>;
extern template struct Codec<types::RegValue>;
}  // namespace zoral::serde
