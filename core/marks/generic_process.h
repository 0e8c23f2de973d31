// generic_process.h — the process record of any of the three platforms, as
// marks hold it. Stored as the platform record's own object with the key
// "platform" ("Windows", "Linux", "Macos") in front.
//
// Local stand-in: the Windows and macOS records are kept as received until
// their own descriptions exist; the Linux record is the engine's.
#pragma once

#include "core/events/payloads.h"
#include "core/serde/enums.h"
#include "core/shared/linux_process.h"

namespace zoral::marks {

struct MacosProcessTag {
  static constexpr std::string_view kName = "Process", kNs = "zoral::types::macos", kDefinition = "Process";
};
using MacosProcess = serde::RawRecord<MacosProcessTag>;

// A raw Windows record wrapped so that it reads as a struct variant body.
struct GenericProcessTag {
  static constexpr std::string_view kName = "GenericProcess";
  static constexpr std::string_view kNamespace = "zoral::types";
  static constexpr std::string_view kTagKey = "platform";
};

using GenericProcess = serde::Tagged<GenericProcessTag, serde::Case<"Windows", types::events::WindowsProcess>,
                                     serde::Case<"Linux", types::linux::Process>, serde::Case<"Macos", MacosProcess>>;

inline GenericProcess windows_process(types::events::WindowsProcess p) {
  GenericProcess g;
  g.v.emplace<0>(serde::Case<"Windows", types::events::WindowsProcess>{std::move(p)});
  return g;
}
inline GenericProcess linux_process(types::linux::Process p) {
  GenericProcess g;
  g.v.emplace<1>(serde::Case<"Linux", types::linux::Process>{std::move(p)});
  return g;
}
inline bool is_windows(const GenericProcess& p) { return p.v.index() == 0; }
// The Windows record's `unique_id`, when the process is a Windows one.
const std::string* windows_unique_id(const GenericProcess& p);

}  // namespace zoral::marks
