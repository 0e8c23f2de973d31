// inner.h — the platform part of a host context and its stored versions: the Linux and macOS
// parts with their tables and upkeep, the Windows part, the choice of one of them with its
// accessors and views, and the versioned container of the ".ctx" file.
#pragma once

#include "core/context/linux_tables.h"
#include "core/context/macos_tables.h"
#include "core/context/shared_handles.h"
#include "core/context/windows/host_context.h"

namespace zoral::context {

enum class HostPlatformType : std::uint8_t { Windows = 0, Linux = 1, Macos = 2 };

// "lin_" Linux, "mac_" macOS (names longer than three characters); anything else Windows.
HostPlatformType platform_from_monitor_or_default(std::string_view monitor);

template <class ProcessesT, class GroupsT>
struct PosixHostContextFields {
  DelayedEnum delayed;
  Domains domains;
  Solvane solvane;
  Info info;
  Marks marks;
  ProcessesT processes;
  BareRequests requests;
  GroupsT groups;
  Connections connections;
  SharedHandles handles;  // not stored
};

struct LinuxHostContextFields : PosixHostContextFields<Processes, Groups> {
  // Made, copied, moved and destroyed by functions compiled once, in inner_copies.cc: inline,
  // each unit holding one would compile them for the whole tree below it.
  LinuxHostContextFields();
  LinuxHostContextFields(const LinuxHostContextFields& o);
  LinuxHostContextFields(LinuxHostContextFields&& o);
  LinuxHostContextFields& operator=(const LinuxHostContextFields& o);
  LinuxHostContextFields& operator=(LinuxHostContextFields&& o) noexcept;
  ~LinuxHostContextFields();
  using F = LinuxHostContextFields;
  static constexpr auto serde = sz::record<F>("LinuxHostContext", "zoral::context::inner::linux",
      sz::field(&F::delayed, "delayed"), sz::field(&F::domains, "domains"), sz::field(&F::solvane, "solvane"),
      sz::field(&F::info, "info"), sz::field(&F::marks, "marks"), sz::field(&F::processes, "processes"),
      sz::field(&F::requests, "requests"), sz::field(&F::groups, "groups"), sz::field(&F::connections, "connections"))
      .defaulted();
};

struct MacosHostContextFields : PosixHostContextFields<macos::Processes, MacGroupsEnum> {
  // Made, copied, moved and destroyed by functions compiled once, in inner_copies.cc: inline,
  // each unit holding one would compile them for the whole tree below it.
  MacosHostContextFields();
  MacosHostContextFields(const MacosHostContextFields& o);
  MacosHostContextFields(MacosHostContextFields&& o);
  MacosHostContextFields& operator=(const MacosHostContextFields& o);
  MacosHostContextFields& operator=(MacosHostContextFields&& o) noexcept;
  ~MacosHostContextFields();
  using F = MacosHostContextFields;
  static constexpr auto serde = sz::record<F>("MacosHostContext", "zoral::context::inner::macos",
      sz::field(&F::delayed, "delayed"), sz::field(&F::domains, "domains"), sz::field(&F::solvane, "solvane"),
      sz::field(&F::info, "info"), sz::field(&F::marks, "marks"), sz::field(&F::processes, "processes"),
      sz::field(&F::requests, "requests"), sz::field(&F::groups, "groups"), sz::field(&F::connections, "connections"))
      .defaulted();
};

struct LinuxFamily {
  using Layouts = std::tuple<LinuxHostContextFields>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::Tagged;
  static constexpr std::string_view kName = "LinuxHostContext";
};
struct MacosFamily {
  using Layouts = std::tuple<MacosHostContextFields>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::Tagged;
  static constexpr std::string_view kName = "MacosHostContext";
};
using LinuxHostContext = sz::Versioned<LinuxFamily>;
using MacosHostContext = sz::Versioned<MacosFamily>;

// Delayed events, domains, file verdicts, info, marks, expired processes, requests, groups.
void update(LinuxHostContextFields& c, SystemTime now);
void update(MacosHostContextFields& c, SystemTime now);

struct GenericTag {
  static constexpr std::string_view kName =
      "GenericHostContext_for_WindowsHostContext_and_LinuxHostContext_and_MacosHostContext";
  static constexpr std::string_view kNamespace = "zoral::context::inner";
};
using GenericHostContextBase = sz::Tagged<GenericTag, sz::Case<"Windows", WindowsHostContext>,
                                          sz::Case<"Linux", LinuxHostContext>, sz::Case<"Macos", MacosHostContext>>;

// A borrowed view of a generic context: the alternative and a reference to its platform part.
// Made and used under the host's lock only.
template <bool Writable>
struct GenericHostContextView {
  template <class T>
  using Ref = std::conditional_t<Writable, T*, const T*>;
  std::variant<Ref<WindowsHostContext>, Ref<LinuxHostContextFields>, Ref<MacosHostContextFields>> v;

  HostPlatformType platform() const { return static_cast<HostPlatformType>(v.index()); }
  std::string_view get_machine_id() const {
    return std::visit([](auto* c) -> std::string_view { return c->info.machine_id; }, v);
  }
  std::string_view get_cert_name() const {
    return std::visit([](auto* c) -> std::string_view { return c->info.cert_name; }, v);
  }
};
using GenericHostContextRef = GenericHostContextView<false>;
using GenericHostContextMut = GenericHostContextView<true>;

struct GenericHostContext : GenericHostContextBase {
  // Made, copied, moved and destroyed by functions compiled once, in inner_copies.cc: inline,
  // each unit holding one would compile them for the whole tree below it.
  GenericHostContext();
  GenericHostContext(const GenericHostContext& o);
  GenericHostContext(GenericHostContext&& o);
  GenericHostContext& operator=(const GenericHostContext& o);
  GenericHostContext& operator=(GenericHostContext&& o);
  ~GenericHostContext();
  static GenericHostContext default_for_platform(HostPlatformType platform);
  HostPlatformType platform() const { return static_cast<HostPlatformType>(v.index()); }
  WindowsHostContext* windows_part();
  const WindowsHostContext* windows_part() const;
  LinuxHostContextFields* linux_part();
  const LinuxHostContextFields* linux_part() const;
  MacosHostContextFields* macos_part();
  const MacosHostContextFields* macos_part() const;
  GenericHostContextRef as_ref() const;
  GenericHostContextMut as_mut();

  // The member of whichever platform part is held; none of these allocates.
  std::string_view get_machine_id() const;
  std::string_view get_cert_name() const;
  void set_machine_id(std::string id);
  void set_cert_name(std::string name);
  // The current-version request table (on Windows, the one inside the versioned member);
  // never null.
  const Requests* requests() const;
  Requests* requests_mut();
  const SharedHandles& handles() const;
  // Each stores the handle in place of the part's own and releases the old reference.
  void set_whitelist(WhitelistHandle h);
  void set_suricata(SuricataHandle h);
  void set_user_rules_enabled(FlagHandle h);
  void set_user_rules_filters(LuceneHandle h);
  void set_user_rules_signature(LuceneHandle h);
  // The five in their fixed order: whitelist, Suricata, user-rules switch, filters, signature rules.
  void attach_shared(const SharedHandles& shared);

  // Linux and macOS only: the host name and the information record.
  void set_hostname(std::string hostname);
  Info* info();
  const Info* info() const;
  void update(SystemTime now);
  using serde_codec = sz::Codec<GenericHostContextBase>;

 private:
  SharedHandles& handles_mut();
};

struct InnerFamily {
  using Layouts = std::tuple<InnerHostContextV1, InnerHostContextV2, GenericHostContext>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::KeyedLookup;
  static constexpr std::string_view kName = "InnerHostContextEnum";
  // Every part moves over; "autoruns" and "tasks" start empty.
  static InnerHostContextV2 upgrade(InnerHostContextV1&& v);
  // The Windows part, made of the version-2 parts.
  static GenericHostContext upgrade(InnerHostContextV2&& v);
};

struct InnerHostContextEnum : sz::Versioned<InnerFamily> {
  // Made, copied, moved and destroyed by functions compiled once, in inner_copies.cc: inline,
  // each unit holding one would compile them for the whole tree below it.
  InnerHostContextEnum();
  InnerHostContextEnum(const InnerHostContextEnum& o);
  InnerHostContextEnum(InnerHostContextEnum&& o);
  InnerHostContextEnum& operator=(const InnerHostContextEnum& o);
  InnerHostContextEnum& operator=(InnerHostContextEnum&& o);
  ~InnerHostContextEnum();
  GenericHostContext& current() { return value; }
  const GenericHostContext& current() const { return value; }
  using serde_codec = sz::Codec<sz::Versioned<InnerFamily>>;
};

}  // namespace zoral::context

// Compiled once, in inner.cc.
namespace zoral::serde {
extern template struct Codec<context::LinuxHostContextFields>;
extern template struct Codec<context::MacosHostContextFields>;
extern template struct Codec<context::LinuxHostContext>;
extern template struct Codec<context::MacosHostContext>;
extern template struct Codec<context::GenericHostContextBase>;
extern template struct Codec<Versioned<context::InnerFamily>>;
}  // namespace zoral::serde
