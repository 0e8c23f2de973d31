// event_enums.h — the small enumerations event records carry: where a
// scheduled-task creation was learnt from, and which change a shadow copy saw.
#pragma once

#include <cstdint>

#include "core/serde/enums.h"

namespace zoral::types::events {

enum class TaskCreatedOrigin : std::uint8_t { FileChanged = 0, EvtLogScheduleTaskCreated = 1 };

// Stored as a signed byte; Default is -1, whose byte is written as 255.
enum class VssShadowcopyModificationType : std::uint8_t { Delete = 0, Resize = 1, Default = 255 };

}  // namespace zoral::types::events

template <>
struct zoral::serde::EnumTraits<zoral::types::events::TaskCreatedOrigin> {
  static constexpr std::string_view kName = "TaskCreatedOrigin", kNamespace = "zoral::types::events";
  static constexpr std::string_view kVariants[] = {"FileChanged", "EvtLogScheduleTaskCreated"};
};

template <>
struct zoral::serde::EnumTraits<zoral::types::events::VssShadowcopyModificationType> {
  static constexpr std::string_view kName = "VssShadowcopyModificationType", kNamespace = "zoral::types::events";
  static constexpr std::string_view kVariants[] = {"Delete", "Resize", "Default"};
  static constexpr std::uint64_t kCodes[] = {0, 1, 255};
  static constexpr std::string_view kSchemaNames[] = {"Delete", "Resize", "Default"};
};
