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
// Refers to a platform's process record where it lives (a host context's
// process table, a mark) without copying it; never stored.
using GenericProcessRef = GenericProcessOf<const windows::Process*, const linux::Process*, const macos::Process*>;

inline GenericProcess windows_process(windows::Process p) {
  GenericProcess g;
  g.v.emplace<0>(sz::Case<"Windows", windows::Process>{std::move(p)});
  return g;
}
inline GenericProcess linux_process(linux::Process p) {
  GenericProcess g;
  g.v.emplace<1>(sz::Case<"Linux", linux::Process>{std::move(p)});
  return g;
}
inline GenericProcess macos_process(macos::Process p) {
  GenericProcess g;
  g.v.emplace<2>(sz::Case<"Macos", macos::Process>{std::move(p)});
  return g;
}
inline GenericProcessRef refer_to(const windows::Process& p) {
  GenericProcessRef g;
  g.v.emplace<0>(sz::Case<"Windows", const windows::Process*>{&p});
  return g;
}
inline GenericProcessRef refer_to(const linux::Process& p) {
  GenericProcessRef g;
  g.v.emplace<1>(sz::Case<"Linux", const linux::Process*>{&p});
  return g;
}
inline GenericProcessRef refer_to(const macos::Process& p) {
  GenericProcessRef g;
  g.v.emplace<2>(sz::Case<"Macos", const macos::Process*>{&p});
  return g;
}
inline GenericProcessRef refer_to(const GenericProcess& p) {
  switch (p.v.index()) {
    case 0: return refer_to(std::get<0>(p.v).value);
    case 1: return refer_to(std::get<1>(p.v).value);
    default: return refer_to(std::get<2>(p.v).value);
  }
}

template <class W, class L, class M>
bool is_windows(const GenericProcessOf<W, L, M>& p) { return p.v.index() == 0; }
// The Windows record's `unique_id`, when the process is a Windows one.
const std::string* windows_unique_id(const GenericProcess& p);

}  // namespace zoral::types

// Compiled once, in generic_process.cc.
namespace zoral::serde {
extern template struct Codec<types::GenericProcess>;
}  // namespace zoral::serde
