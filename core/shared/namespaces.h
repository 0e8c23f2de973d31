// namespaces.h — which namespaces of a Linux or macOS process have changed.
#pragma once

#include "core/shared/file.h"

namespace zoral::types {

#define ZORAL_NS_FIELD(R, member, key, doc) \
  sz::field(&R::member, key).named(#member).omit_if_absent().doc_(doc)

struct LinuxNamespaceInfo {
  std::optional<bool> cgroup_ns_changed, ipc_ns_changed, mnt_ns_changed, net_ns_changed, pid_ns_changed,
      pid_for_children_ns_changed, time_ns_changed, time_for_children_ns_changed, uts_ns_changed, user_ns_changed;
  static constexpr auto serde = sz::record<LinuxNamespaceInfo>("LinuxNamespaceInfo", "zoral::types",
      ZORAL_NS_FIELD(LinuxNamespaceInfo, cgroup_ns_changed, "CgroupNsChanged", "Is cgroup namespace changed."),
      ZORAL_NS_FIELD(LinuxNamespaceInfo, ipc_ns_changed, "IpcNsChanged", "Is ipc namespace changed."),
      ZORAL_NS_FIELD(LinuxNamespaceInfo, mnt_ns_changed, "MntNsChanged", "Is mnt namespace changed."),
      ZORAL_NS_FIELD(LinuxNamespaceInfo, net_ns_changed, "NetNsChanged", "Is net namespace changed."),
      ZORAL_NS_FIELD(LinuxNamespaceInfo, pid_ns_changed, "PidNsChanged", "Is pid namespace changed."),
      ZORAL_NS_FIELD(LinuxNamespaceInfo, pid_for_children_ns_changed, "PidForChildrenNsChanged", "Is pidForChildren namespace changed."),
      ZORAL_NS_FIELD(LinuxNamespaceInfo, time_ns_changed, "TimeNsChanged", "Is time namespace changed."),
      ZORAL_NS_FIELD(LinuxNamespaceInfo, time_for_children_ns_changed, "TimeForChildrenNsChanged", "Is timeForChildren namespace changed."),
      ZORAL_NS_FIELD(LinuxNamespaceInfo, uts_ns_changed, "UtsNsChanged", "Is uts namespace changed."),
      ZORAL_NS_FIELD(LinuxNamespaceInfo, user_ns_changed, "UserNsChanged", "Is user id namespace changed.")).defaulted();
};

struct MacosNamespaceInfo {
  std::optional<bool> cgroup_ns_changed, ipc_ns_changed, mnt_ns_changed, net_ns_changed, pid_ns_changed,
      pid_for_children_ns_changed, time_ns_changed, time_for_children_ns_changed, uts_ns_changed;
  static constexpr auto serde = sz::record<MacosNamespaceInfo>("MacosNamespaceInfo", "zoral::types",
      ZORAL_NS_FIELD(MacosNamespaceInfo, cgroup_ns_changed, "CgroupNsChanged", "Is cgroup namespace changed."),
      ZORAL_NS_FIELD(MacosNamespaceInfo, ipc_ns_changed, "IpcNsChanged", "Is ipc namespace changed."),
      ZORAL_NS_FIELD(MacosNamespaceInfo, mnt_ns_changed, "MntNsChanged", "Is mnt namespace changed."),
      ZORAL_NS_FIELD(MacosNamespaceInfo, net_ns_changed, "NetNsChanged", "Is net namespace changed."),
      ZORAL_NS_FIELD(MacosNamespaceInfo, pid_ns_changed, "PidNsChanged", "Is pid namespace changed."),
      ZORAL_NS_FIELD(MacosNamespaceInfo, pid_for_children_ns_changed, "PidForChildrenNsChanged", "Is pidForChildren namespace changed."),
      ZORAL_NS_FIELD(MacosNamespaceInfo, time_ns_changed, "TimeNsChanged", "Is time namespace changed."),
      ZORAL_NS_FIELD(MacosNamespaceInfo, time_for_children_ns_changed, "TimeForChildrenNsChanged", "Is timeForChildren namespace changed."),
      ZORAL_NS_FIELD(MacosNamespaceInfo, uts_ns_changed, "UtsNsChanged", "Is uts namespace changed.")).defaulted();
};

#undef ZORAL_NS_FIELD

}  // namespace zoral::types

// Compiled once, in namespaces.cc.
namespace zoral::serde {
extern template struct Codec<types::LinuxNamespaceInfo>;
extern template struct Codec<types::MacosNamespaceInfo>;
}  // namespace zoral::serde
