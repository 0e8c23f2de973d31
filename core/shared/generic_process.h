// generic_process.h — the process record of any of the three platforms,
// tagged by "platform". The Windows and macOS process records are described
// with their host contexts; until then they are kept as received.
#pragma once

#include "core/shared/linux_process.h"

namespace zoral::types {

namespace windows {
struct ProcessTag {
  static constexpr std::string_view kName = "Process", kNs = "zoral::types::windows", kDefinition = "Process";
};
using Process = sz::RawRecord<ProcessTag>;
}  // namespace windows

namespace macos {
struct ProcessTag {
  static constexpr std::string_view kName = "Process", kNs = "zoral::types::macos", kDefinition = "Process";
};
using Process = sz::RawRecord<ProcessTag>;
}  // namespace macos

template <class W, class L, class M>
struct GenericProcessTag {
  static constexpr std::string_view kName = "GenericProcess", kNamespace = "zoral::types", kTagKey = "platform";
  static constexpr bool kInlineBodies = true;
  static std::string schema_name() {
    return "GenericProcess_for_" + sz::schema_name<W>() + "_and_" + sz::schema_name<L>() + "_and_" + sz::schema_name<M>();
  }
};

template <class W, class L, class M>
using GenericProcessOf = sz::Tagged<GenericProcessTag<W, L, M>, sz::Case<"Windows", W>, sz::Case<"Linux", L>,
                                    sz::Case<"Macos", M>>;
using GenericProcess = GenericProcessOf<windows::Process, linux::Process, macos::Process>;

}  // namespace zoral::types
