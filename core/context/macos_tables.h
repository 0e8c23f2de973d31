// macos_tables.h — the process record and process table of a macOS host. No event fills them
// yet: they are read from stored contexts, expired by the upkeep, measured and described, and
// looked up like the Linux ones. The tables are kept exactly as stored (no index rebuilding).
#pragma once

#include <map>
#include <set>
#include <unordered_map>

#include "core/context/parts.h"
#include "core/events/events.h"
#include "core/records/clonable_rw_lock.h"
#include "core/serde/collections.h"
#include "core/shared/namespaces.h"

namespace zoral::context::macos {

namespace sz = ::zoral::serde;
using types::File;

struct ProcessFields {
  std::optional<std::string> cmdline;
  std::uint64_t id = 0;
  std::string unique_id;
  std::uint64_t parent_process_id = 0;
  std::optional<std::string> parent_process_unique_id;
  std::optional<std::string> parent_image_path;
  std::optional<std::string> parent_cmdline;
  std::optional<File> image;
  std::optional<std::map<std::string, std::string>> environment;
  std::optional<std::int64_t> create_time;
  types::ClonableRwLock<bool> is_recursion_notified;
  bool injected = false;
  bool alive = false;
  std::optional<std::set<std::string>> tags;
  std::optional<std::uint64_t> integrity_level;
  std::optional<std::uint64_t> impersonation_integrity_level;
  std::optional<bool> abort_check_sign;
  std::optional<bool> display;
  std::optional<bool> is_suspicious;
  std::optional<std::vector<std::uint8_t>> dumps;
  std::optional<std::int64_t> ns_egid, ns_euid, ns_fsgid, ns_fsuid, ns_gid, ns_sgid, ns_suid, ns_uid;
  std::optional<std::int64_t> egid, euid, fsgid, fsuid, gid, sgid, suid, uid;
  std::optional<std::string> user_name;
  std::optional<std::string> group_name;
  std::optional<std::string> current_working_directory;
  std::optional<std::string> process_root;
  std::optional<File> containing_dir;
  std::optional<types::MacosNamespaceInfo> ns_info;

#define ZF(m) sz::field(&ProcessFields::m, #m)
  static constexpr auto serde = sz::record<ProcessFields>("Process", "zoral::types::macos",
      ZF(cmdline).omit_if_absent(), ZF(id), ZF(unique_id).omit_if_empty(), ZF(parent_process_id),
      ZF(parent_process_unique_id).omit_if_absent(), ZF(parent_image_path).omit_if_absent(),
      ZF(parent_cmdline).omit_if_absent(), ZF(image).omit_if_absent(), ZF(environment).omit_if_absent().hidden(),
      ZF(create_time).omit_if_absent(), ZF(is_recursion_notified).hidden().unlisted(), ZF(injected), ZF(alive),
      ZF(tags).omit_if_absent(), ZF(integrity_level).omit_if_absent(),
      ZF(impersonation_integrity_level).omit_if_absent(), ZF(abort_check_sign).omit_if_absent(),
      ZF(display).omit_if_absent(), ZF(is_suspicious).omit_if_absent(), ZF(dumps).omit_if_absent(),
      ZF(ns_egid).omit_if_absent(), ZF(ns_euid).omit_if_absent(), ZF(ns_fsgid).omit_if_absent(),
      ZF(ns_fsuid).omit_if_absent(), ZF(ns_gid).omit_if_absent(), ZF(ns_sgid).omit_if_absent(),
      ZF(ns_suid).omit_if_absent(), ZF(ns_uid).omit_if_absent(), ZF(egid).omit_if_absent(),
      ZF(euid).omit_if_absent(), ZF(fsgid).omit_if_absent(), ZF(fsuid).omit_if_absent(), ZF(gid).omit_if_absent(),
      ZF(sgid).omit_if_absent(), ZF(suid).omit_if_absent(), ZF(uid).omit_if_absent(),
      ZF(user_name).omit_if_absent(), ZF(group_name).omit_if_absent(),
      ZF(current_working_directory).omit_if_absent(), ZF(process_root).omit_if_absent(),
      ZF(containing_dir).omit_if_absent(), ZF(ns_info).omit_if_absent())
      .defaulted();
#undef ZF
};

// Written tagged "struct_version" "V1"; the tag is required on reading.
struct ProcessCodec;
struct Process : ProcessFields {
  using serde_codec = ProcessCodec;
};

struct ProcessFamily {
  using Layouts = std::tuple<ProcessFields>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::Tagged;
  static constexpr std::string_view kName = "Process";
};

struct ProcessCodec : sz::DelegatingCodec<ProcessFields> {
  static constexpr std::string_view kName = "Process";
  static void write(const Process& p, std::string& out) {
    std::string body;
    sz::Codec<ProcessFields>::write(p, body);
    out += "{\"struct_version\":\"V1\"";
    if (body.size() > 2) { out += ','; out.append(body, 1, std::string::npos); }
    else out += '}';
  }
  static bool read(const sz::Value& v, Process& out, sz::Ctx& ctx) {
    sz::Versioned<ProcessFamily> tmp;
    if (!sz::Codec<sz::Versioned<ProcessFamily>>::read(v, tmp, ctx)) return false;
    static_cast<ProcessFields&>(out) = std::move(tmp.value);
    return true;
  }
};

using sz::SharedText;
using SharedTextSet = std::unordered_set<SharedText, sz::SharedTextHash, sz::SharedTextEqual>;

struct ProcessesFields {
  std::unordered_map<SharedText, Expirable<Process>, sz::SharedTextHash, sz::SharedTextEqual> processes;
  std::unordered_map<std::string, SharedTextSet> image_index;
  std::unordered_map<std::uint64_t, SharedText> pid_index;

  using P = ProcessesFields;
  static constexpr auto serde = sz::record<P>("Processes", "zoral::context::inner::macos::processes",
      sz::field(&P::processes, "processes").omit_if_empty().doc_("Index of (Process UID -> Process Info)."),
      sz::field(&P::image_index, "image_index").omit_if_empty().doc_("Index of (Image Path -> Process UIDs Set)."),
      sz::field(&P::pid_index, "pid_index").omit_if_empty().doc_("Index of (Process PID -> Process UID)."))
      .defaulted();
};

struct ProcessesFamily {
  using Layouts = std::tuple<ProcessesFields>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::Tagged;
  static constexpr std::string_view kName = "Processes";
};

struct Processes : sz::Versioned<ProcessesFamily> {
  const Process* find(std::string_view unique_id) const;
  const Process* find_parent(const Process& process) const;
  // The fork child, the exec target, or else the event's own process.
  const Process* find_by_event(const types::events::Event& event) const;
  static std::unordered_map<std::string, std::vector<std::string>> children(const std::vector<Process>& list);
  // Drops expired processes with their index entries.
  void remove_expired(SystemTime now);

  auto& processes() { return value.processes; }
  const auto& processes() const { return value.processes; }
  std::size_t memory_size() const;
  using serde_codec = sz::Codec<sz::Versioned<ProcessesFamily>>;
};

}  // namespace zoral::context::macos

// Compiled once, in macos_tables.cc.
namespace zoral::serde {
extern template struct Codec<context::macos::ProcessFields>;
extern template struct Codec<Versioned<context::macos::ProcessFamily>>;
extern template struct Codec<types::Expirable<context::macos::Process>>;
extern template struct Codec<context::macos::ProcessesFields>;
extern template struct Codec<Versioned<context::macos::ProcessesFamily>>;
}  // namespace zoral::serde
