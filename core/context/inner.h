// inner.h — the platform part of a host context and its stored versions: the Linux and macOS
// parts with their tables and upkeep, the Windows part (held in its stored form until its
// records exist), the choice of one of them, and the versioned container of the ".ctx" file.
#pragma once

#include "core/context/linux_tables.h"

namespace zoral::context {

enum class HostPlatformType : std::uint8_t { Windows = 0, Linux = 1, Macos = 2 };

// "lin_" Linux, "mac_" macOS (names longer than three characters); anything else Windows.
HostPlatformType platform_from_monitor_or_default(std::string_view monitor);

template <class GroupsT>
struct PosixHostContextFields {
  DelayedEnum delayed;
  Domains domains;
  Solvane solvane;
  Info info;
  Marks marks;
  Processes processes;
  BareRequests requests;
  GroupsT groups;
  Connections connections;
};

struct LinuxHostContextFields : PosixHostContextFields<Groups> {
  using F = LinuxHostContextFields;
  static constexpr auto serde = sz::record<F>("LinuxHostContext", "zoral::context::inner::linux",
      sz::field(&F::delayed, "delayed"), sz::field(&F::domains, "domains"), sz::field(&F::solvane, "solvane"),
      sz::field(&F::info, "info"), sz::field(&F::marks, "marks"), sz::field(&F::processes, "processes"),
      sz::field(&F::requests, "requests"), sz::field(&F::groups, "groups"), sz::field(&F::connections, "connections"))
      .defaulted();
};

struct MacosHostContextFields : PosixHostContextFields<MacGroupsEnum> {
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

// The Windows part in its stored form: an object of its parts by name.
struct WindowsHostContext {
  sz::Value parts = sz::Value::object();
  struct Codec;
  using serde_codec = Codec;
};
// Versions 1 and 2 of the inner context hold the Windows parts directly.
struct InnerHostContextV1 {
  sz::Value parts = sz::Value::object();
  struct Codec;
  using serde_codec = Codec;
};
struct InnerHostContextV2 {
  sz::Value parts = sz::Value::object();
  struct Codec;
  using serde_codec = Codec;
};

template <class T, const std::string_view& Name>
struct ObjectPartsCodec {
  static constexpr std::string_view kName = Name;
  static constexpr bool kReferenceable = true;
  static void write(const T& t, std::string& out) { sz::write_value(out, t.parts); }
  static bool read(const sz::Value& v, T& out, sz::Ctx& ctx) {
    if (v.kind != sz::Kind::Object) return ctx.invalid_type(v, "struct " + std::string(Name));
    out.parts = v;
    return true;
  }
  static sz::Value schema(sz::SchemaGenerator&) { return sz::type_schema("object"); }
  static ::zoral::sigma::SigmaTypeDecl sigma_decl() { return {std::string("zoral::context::inner"), std::string(Name), false}; }
  static void sigma_extend(::zoral::sigma::SigmaSchema&) {}
  static ::zoral::sigma::RuntimeValue lens(const T&, ::zoral::sigma::OffsetPath) { return ::zoral::sigma::RuntimeValue::missing(); }
  static void feed(const T& t, sz::Hasher& h) { h.bytes(sz::to_json(t.parts)); }
  static bool eq(const T& a, const T& b) { return sz::to_json(a.parts) == sz::to_json(b.parts); }
  static std::size_t children(const T& t, sz::SizeCtx&) { return sz::to_json(t.parts).size(); }
  static void debug(const T& t, std::string& out) { out += sz::to_json(t.parts); }
  static bool empty(const T&) { return false; }
};
inline constexpr std::string_view kWindowsName = "WindowsHostContext", kV1Name = "InnerHostContextV1",
                                  kV2Name = "InnerHostContextV2";
struct WindowsHostContext::Codec : ObjectPartsCodec<WindowsHostContext, kWindowsName> {};
struct InnerHostContextV1::Codec : ObjectPartsCodec<InnerHostContextV1, kV1Name> {};
struct InnerHostContextV2::Codec : ObjectPartsCodec<InnerHostContextV2, kV2Name> {};

struct GenericTag {
  static constexpr std::string_view kName =
      "GenericHostContext_for_WindowsHostContext_and_LinuxHostContext_and_MacosHostContext";
  static constexpr std::string_view kNamespace = "zoral::context::inner";
};
using GenericHostContextBase = sz::Tagged<GenericTag, sz::Case<"Windows", WindowsHostContext>,
                                          sz::Case<"Linux", LinuxHostContext>, sz::Case<"Macos", MacosHostContext>>;

struct GenericHostContext : GenericHostContextBase {
  static GenericHostContext default_for_platform(HostPlatformType platform);
  HostPlatformType platform() const { return static_cast<HostPlatformType>(v.index()); }
  LinuxHostContextFields* linux_part();
  const LinuxHostContextFields* linux_part() const;
  MacosHostContextFields* macos_part();
  const MacosHostContextFields* macos_part() const;
  // Empty for a Windows part (its information record is not read here).
  std::string_view get_machine_id() const;
  std::string_view get_cert_name() const;
  void set_machine_id(std::string id);
  void set_cert_name(std::string name);
  // Linux and macOS only: the host name and the information record.
  void set_hostname(std::string hostname);
  Info* info();
  const Info* info() const;
  Requests* requests_mut();
  void update(SystemTime now);
  using serde_codec = sz::Codec<GenericHostContextBase>;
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
  GenericHostContext& current() { return value; }
  const GenericHostContext& current() const { return value; }
  using serde_codec = sz::Codec<sz::Versioned<InnerFamily>>;
};

}  // namespace zoral::context
