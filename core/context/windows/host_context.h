// host_context.h — the platform part of a Windows host's context and the two older layouts
// of the inner context (both Windows only), read from files of earlier engines and upgraded.
#pragma once

#include "core/context/shared_handles.h"
#include "core/context/windows/tables.h"

namespace zoral::context {

struct WindowsHostContext {
  // Made, copied, moved and destroyed by functions compiled once, in host_context_copies.cc:
  // inline, each unit holding one would compile them for the whole tree below it.
  WindowsHostContext();
  WindowsHostContext(const WindowsHostContext& o);
  WindowsHostContext(WindowsHostContext&& o);
  WindowsHostContext& operator=(const WindowsHostContext& o);
  WindowsHostContext& operator=(WindowsHostContext&& o) noexcept;
  ~WindowsHostContext();
  windows::Autoruns autoruns;
  windows::Connections connections;
  windows::ComObjects com_objects;
  DelayedEnum delayed;
  Domains domains;
  Solvane solvane;
  windows::FilesEnum files;
  windows::Info info = windows::Info::fresh();
  Marks marks;
  windows::Msi msi;
  windows::Processes processes;
  RequestsEnum requests;
  windows::Registry registry;
  windows::Services services;
  windows::Tasks tasks;
  windows::GroupsEnum groups;
  SharedHandles handles;  // not stored

  using W = WindowsHostContext;
  static constexpr auto serde = sz::record<W>("WindowsHostContext", "zoral::context::inner::windows",
      sz::field(&W::autoruns, "autoruns"), sz::field(&W::connections, "connections"),
      sz::field(&W::com_objects, "com_objects"), sz::field(&W::delayed, "delayed"), sz::field(&W::domains, "domains"),
      sz::field(&W::solvane, "solvane"), sz::field(&W::files, "files"), sz::field(&W::info, "info"),
      sz::field(&W::marks, "marks"), sz::field(&W::msi, "msi"), sz::field(&W::processes, "processes"),
      sz::field(&W::requests, "requests"), sz::field(&W::registry, "registry"), sz::field(&W::services, "services"),
      sz::field(&W::tasks, "tasks"), sz::field(&W::groups, "groups"))
      .defaulted();
};

// The periodic upkeep, in its fixed order; the file table and the process groups are held as
// stored and not kept up here.
void update(WindowsHostContext& c, SystemTime now);

struct InnerHostContextV1 {
  DelayedEnum delayed;
  Domains domains;
  Solvane solvane;
  windows::FilesEnum files;
  windows::Info info = windows::Info::fresh();
  Marks marks;
  windows::Msi msi;
  windows::Processes processes;
  RequestsEnum requests;
  windows::Registry registry;
  windows::Services services;
  windows::GroupsEnum groups;

  using V = InnerHostContextV1;
  static constexpr auto serde = sz::record<V>("InnerHostContextV1", "zoral::context::inner",
      sz::field(&V::delayed, "delayed"), sz::field(&V::domains, "domains"), sz::field(&V::solvane, "solvane"),
      sz::field(&V::files, "files"), sz::field(&V::info, "info"), sz::field(&V::marks, "marks"),
      sz::field(&V::msi, "msi"), sz::field(&V::processes, "processes"), sz::field(&V::requests, "requests"),
      sz::field(&V::registry, "registry"), sz::field(&V::services, "services"), sz::field(&V::groups, "groups"))
      .defaulted();
};

struct InnerHostContextV2 {
  windows::Autoruns autoruns;
  DelayedEnum delayed;
  Domains domains;
  Solvane solvane;
  windows::FilesEnum files;
  windows::Info info = windows::Info::fresh();
  Marks marks;
  windows::Msi msi;
  windows::Processes processes;
  RequestsEnum requests;
  windows::Registry registry;
  windows::Services services;
  windows::Tasks tasks;
  windows::GroupsEnum groups;

  using V = InnerHostContextV2;
  static constexpr auto serde = sz::record<V>("InnerHostContextV2", "zoral::context::inner",
      sz::field(&V::autoruns, "autoruns"), sz::field(&V::delayed, "delayed"), sz::field(&V::domains, "domains"),
      sz::field(&V::solvane, "solvane"), sz::field(&V::files, "files"), sz::field(&V::info, "info"),
      sz::field(&V::marks, "marks"), sz::field(&V::msi, "msi"), sz::field(&V::processes, "processes"),
      sz::field(&V::requests, "requests"), sz::field(&V::registry, "registry"), sz::field(&V::services, "services"),
      sz::field(&V::tasks, "tasks"), sz::field(&V::groups, "groups"))
      .defaulted();
};

}  // namespace zoral::context

namespace zoral::context::windows {
// Every part moves over; "autoruns" and "tasks" start empty.
InnerHostContextV2 upgrade(InnerHostContextV1&& v);
// Every part moves over; connections and COM objects start empty.
WindowsHostContext upgrade(InnerHostContextV2&& v);
}  // namespace zoral::context::windows

// Compiled once, in host_context.cc.
namespace zoral::serde {
extern template struct Codec<context::WindowsHostContext>;
extern template struct Codec<context::InnerHostContextV1>;
extern template struct Codec<context::InnerHostContextV2>;
}  // namespace zoral::serde
