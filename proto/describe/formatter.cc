#include "proto/describe/formatter.h"

#include <utility>

#include "proto/describe/hex_formatter.h"
#include "proto/describe/linux_formatters.h"
#include "proto/describe/macos_formatters.h"
#include "proto/describe/registry_formatter.h"
#include "proto/describe/time_formatters.h"

namespace eventmodel {

const Formatter* FindFormatter(std::string_view option) {
  static const formatters::TimeFormatter time;
  static const formatters::DurationFormatter duration;
  static const formatters::HexFormatter<int32_t> hex32;
  static const formatters::HexFormatter<int64_t> hex64;
  static const formatters::HexFormatter<uint64_t> hexu64;
  static const formatters::WindowsRegistryDataTypeFormatter registry;
  static const linux_formatters::OpenFlagsFormatter linux_open;
  static const linux_formatters::ProtFlagsFormatter linux_prot;
  static const linux_formatters::MapFlagsFormatter linux_map;
  static const macos_formatters::OpenFlagsFormatter macos_open;
  static const macos_formatters::MapFlagsFormatter macos_map;
  static const formatters::PermsFormatter perms;
  static const std::pair<std::string_view, const Formatter*> kByName[] = {
      {"formatters:TimeFormatter", &time},
      {"formatters:DurationFormatter", &duration},
      {"formatters:HexFormatter[int32]", &hex32},
      {"formatters:HexFormatter[int64]", &hex64},
      {"formatters:HexFormatter[uint64]", &hexu64},
      {"formatters:WindowsRegistryDataTypeFormatter[int32]", &registry},
      {"linux_formatters:OpenFlagsFormatter[int32]", &linux_open},
      {"linux_formatters:ProtFlagsFormatter[int32]", &linux_prot},
      {"linux_formatters:MapFlagsFormatter[int64]", &linux_map},
      {"linux_formatters:PermsFormatter[int32]", &perms},
      {"macos_formatters:OpenFlagsFormatter[int32]", &macos_open},
      {"macos_formatters:MapFlagsFormatter[int64]", &macos_map},
      {"macos_formatters:PermsFormatter[int32]", &perms},
  };
  for (const auto& [name, formatter] : kByName) {
    if (name == option) return formatter;
  }
  return nullptr;
}

}  // namespace eventmodel
