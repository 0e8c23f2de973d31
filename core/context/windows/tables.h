// tables.h — the tables of a Windows host context: autoruns, connections, COM objects, host
// facts, MSI state, the process table, registry values, services and scheduled tasks. The file
// table and the process groups are kept in their stored versioned form.
#pragma once

#include <unordered_map>
#include <unordered_set>

#include "core/context/parts.h"
#include "core/context/windows/process.h"
#include "core/context/windows/stored_form.h"
#include "core/records/path_key.h"
#include "core/serde/raw.h"
#include "core/shared/registry.h"

namespace zoral::context::windows {

using ExpirableText = Expirable<std::string>;
using ExpirableTextSet = ExpirableSet<std::string>;

// ---- autoruns ---------------------------------------------------------------------------------
struct Autoruns {
  std::unordered_map<std::string, ExpirableText> autoruns;
  static constexpr auto serde = sz::record<Autoruns>("Autoruns", "zoral::context::inner::autoruns",
      sz::field(&Autoruns::autoruns, "autoruns").omit_if_empty()).defaulted();
};

// ---- connections ------------------------------------------------------------------------------
struct Connections {
  std::unordered_map<std::string, ExpirableTextSet> active_tcp_connections;
  std::unordered_map<std::string, ExpirableTextSet> active_udp_connections;
  std::unordered_map<std::string, ExpirableTextSet> active_other_connections;

  // Drops expired elements, then every entry left without one.
  void update(SystemTime now);

  using C = Connections;
  static constexpr auto serde = sz::record<C>("Connections", "zoral::context::inner::windows::connections",
      sz::field(&C::active_tcp_connections, "active_tcp_connections").omit_if_empty().loose(),
      sz::field(&C::active_udp_connections, "active_udp_connections").omit_if_empty().loose(),
      sz::field(&C::active_other_connections, "active_other_connections").omit_if_empty().loose());
};

// ---- COM objects ------------------------------------------------------------------------------
struct ComObjects {
  ExpirableTextSet fresh_clsid;
  ExpirableTextSet fresh_progids;
  ExpirableTextSet was_recently_changed;

  void update(SystemTime now);

  using C = ComObjects;
  static constexpr auto serde = sz::record<C>("ComObjects", "zoral::context::inner::windows::com_objects",
      sz::field(&C::fresh_clsid, "fresh_clsid"), sz::field(&C::fresh_progids, "fresh_progids"),
      sz::field(&C::was_recently_changed, "was_recently_changed"));
};

// ---- host facts -------------------------------------------------------------------------------
struct VolumeInfoTag {
  static constexpr std::string_view kName = "VolumeInfo", kNs = "zoral::types", kDefinition = "VolumeInfo";
};
using VolumeInfo = sz::RawRecord<VolumeInfoTag>;

// A stored record lacking a text reads it empty; a new host's facts are "unknown" (fresh()).
struct Info {
  std::string machine_id;
  std::string hostname;
  std::string cert_name;
  SystemTime time;
  SystemTime last_pc_start_time;
  std::string driver_version;
  std::uint32_t major_os_version = 0;
  std::unordered_set<std::string> users;
  std::vector<VolumeInfo> volumes;

  static Info fresh();

  using I = Info;
  static constexpr auto serde = sz::record<I>("Info", "zoral::context::inner::windows::info",
      sz::field(&I::machine_id, "machine_id").omit_if_empty().loose(),
      sz::field(&I::hostname, "hostname").omit_if_empty().loose(),
      sz::field(&I::cert_name, "cert_name").omit_if_empty().loose(), sz::field(&I::time, "time"),
      sz::field(&I::last_pc_start_time, "last_pc_start_time"),
      sz::field(&I::driver_version, "driver_version").omit_if_empty().loose(),
      sz::field(&I::major_os_version, "major_os_version").defaulted(),
      sz::field(&I::users, "users").omit_if_empty().loose(), sz::field(&I::volumes, "volumes").omit_if_empty().loose());
};

// ---- process table ----------------------------------------------------------------------------
using ProcessEntry = Expirable<Process>;

// "<id>:<path>", the path empty when there is none.
std::string process_key(std::uint64_t id, std::string_view path);

struct ParentUidIndex {
  std::unordered_map<std::string, std::string> index;
  // Parent key -> uids of processes entered with that parent key and no parent uid.
  std::unordered_map<std::string, std::unordered_set<std::string>> cache;

  void exclude_uid(std::uint64_t parent_id, std::string_view parent_image_path, const std::string& uid);
  void remove_process(const Process& p);

  using P = ParentUidIndex;
  static constexpr auto serde = sz::record<P>("ParentUidIndex", "zoral::context::inner::windows::processes",
      sz::field(&P::index, "index").omit_if_empty().doc_("Base index for parent UID."),
      sz::field(&P::cache, "cache").doc_("Cache index of process UIDs without parent UID."))
      .describe("This is the base index for parent UID.\n\nFor each added process generates two UID keys: for "
                "process and its parent. With this keys the UID of the process and its parent is written to the "
                "index. If there is no entry in the index and the added process has zero parent UID, an empty "
                "string is added as a value. Subsequently, if a process appears with the same key and the "
                "specified parent uid, this blank string is replaced by the parent UID value.")
      .defaulted();
};

struct Processes {
  std::unordered_map<std::string, ProcessEntry> processes;
  std::unordered_map<std::string, std::unordered_set<std::string>> image_index;
  std::unordered_map<std::uint64_t, std::string> pid_index;
  std::unordered_set<std::string> lost_processes;
  ParentUidIndex parent_uid_index;
  std::optional<Environment> environment;
  std::unordered_map<std::string, std::int32_t> anti_severities_index;

  const ProcessEntry* find(std::string_view uid) const;
  const ProcessEntry* find_parent(const Process& p) const;
  static std::unordered_map<std::string, std::vector<std::string>> children(const std::vector<Process>& list);
  // Expired processes leave the table and every index.
  void remove_expired(SystemTime now);

  using P = Processes;
  static constexpr auto serde = sz::record<P>("Processes", "zoral::context::inner::windows::processes",
      sz::field(&P::processes, "processes").omit_if_empty().doc_("Process Unique ID -> Expirable Process Data"),
      sz::field(&P::image_index, "image_index").omit_if_empty().doc_("Process Image Path -> Process Unique ID"),
      sz::field(&P::pid_index, "pid_index").omit_if_empty().doc_("PID -> Process Unique ID"),
      sz::field(&P::lost_processes, "lost_processes"),
      sz::field(&P::parent_uid_index, "parent_uid_index").doc_("Basic index for parent UID."),
      sz::field(&P::environment, "environment").omit_if_absent(),
      sz::field(&P::anti_severities_index, "anti_severities_index").omit_if_empty()
          .doc_("Anti-severities for processes. In scoring, severity for marks with this process will be deceased "
                "by anti-severity value."))
      .defaulted();
};

// ---- MSI state --------------------------------------------------------------------------------
struct Msi {
  Expirable<bool> blocked{false, Validity::infinite()};
  std::optional<std::string> blocked_process;

  // The flag falls back to false once expired; the blocking process must still be alive.
  void update_with_processes_win(SystemTime now, const decltype(Processes::processes)& processes);

  static constexpr auto serde = sz::record<Msi>("Msi", "zoral::context::inner::msi",
      sz::field(&Msi::blocked, "blocked"),
      sz::field(&Msi::blocked_process, "blocked_process").omit_if_absent()
          .doc_("UID of process, block while process is alive"));
};

// ---- registry, services, tasks ----------------------------------------------------------------
using RegistryValues = std::unordered_map<types::RegKey, Expirable<types::RegValue>, types::RegKeyHash>;

struct Registry {
  RegistryValues values;
  void update(SystemTime now);
  static constexpr auto serde = sz::record<Registry>("Registry", "zoral::context::inner::windows::registry",
      sz::field(&Registry::values, "values").omit_if_empty()).defaulted();
};

struct Service {
  std::string event_id;
  std::string name;
  std::optional<std::string> image_path;
  bool autostart = false;
  bool error_control = false;
  std::optional<std::int32_t> service_type;
  using S = Service;
  static constexpr auto serde = sz::record<S>("Service", "zoral::types",
      sz::field(&S::event_id, "event_id").omit_if_empty().loose(), sz::field(&S::name, "name").omit_if_empty().loose(),
      sz::field(&S::image_path, "image_path").omit_if_absent(), sz::field(&S::autostart, "autostart").defaulted(),
      sz::field(&S::error_control, "error_control").defaulted(),
      sz::field(&S::service_type, "service_type").omit_if_absent());
};

struct Services {
  std::unordered_map<std::string, Expirable<Service>> services;
  void update(SystemTime now);
  static constexpr auto serde = sz::record<Services>("Services", "zoral::context::inner::windows::services",
      sz::field(&Services::services, "services").omit_if_empty()).defaulted();
};

struct Tasks {
  std::unordered_map<std::string, ExpirableText> tasks;
  static constexpr auto serde = sz::record<Tasks>("Tasks", "zoral::context::inner::tasks",
      sz::field(&Tasks::tasks, "tasks").omit_if_empty()).defaulted();
};

// ---- versioned tables kept as stored ------------------------------------------------------------
struct FilesTag {
  static constexpr std::string_view kName = "FilesEnum", kExpect = "FilesV1";
  static constexpr std::string_view kDefault = R"({"V3":{"known_utilities":{"utility_hashes":[]}}})";
};
struct GroupsTag {
  static constexpr std::string_view kName = "GroupsEnum", kExpect = "GroupsV1";
  static constexpr std::string_view kDefault = R"({"V5":{"last_group_id":0,"new_groups":{"last_group_id":0}}})";
};
using FilesEnum = StoredForm<FilesTag>;
using GroupsEnum = StoredForm<GroupsTag>;

}  // namespace zoral::context::windows

// Compiled once, in tables.cc.
namespace zoral::serde {
extern template struct Codec<context::windows::Autoruns>;
extern template struct Codec<context::windows::Connections>;
extern template struct Codec<context::windows::ComObjects>;
extern template struct Codec<context::windows::Info>;
extern template struct Codec<types::Expirable<context::windows::Process>>;
extern template struct Codec<context::windows::ParentUidIndex>;
extern template struct Codec<context::windows::Processes>;
extern template struct Codec<context::windows::Msi>;
extern template struct Codec<types::Expirable<types::RegValue>>;
extern template struct Codec<context::windows::Registry>;
extern template struct Codec<context::windows::Service>;
extern template struct Codec<types::Expirable<context::windows::Service>>;
extern template struct Codec<context::windows::Services>;
extern template struct Codec<context::windows::Tasks>;
}  // namespace zoral::serde
