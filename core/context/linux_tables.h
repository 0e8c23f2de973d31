// linux_tables.h — the process table, process groups and network connections of a Linux (and
// macOS) host, with the helper steps that keep them from the host's agent events.
#pragma once

#include <unordered_map>
#include <unordered_set>

#include "core/context/parts.h"
#include "core/events/events.h"
#include "core/shared/linux_process.h"
#include "core/shared/network.h"

namespace zoral::context {

using sz::SharedText;
using SharedTextSet = std::unordered_set<SharedText, sz::SharedTextHash, sz::SharedTextEqual>;
using LinuxProcess = types::linux::Process;

// ---- processes ------------------------------------------------------------------------------
// The process an agent event is about: the fork child, the exec target, or else the event's
// own process; none for other events or when that member is missing.
std::optional<std::string_view> process_uid_of_event(const types::events::Event& event);

struct ProcessesFields {
  std::unordered_map<SharedText, Expirable<LinuxProcess>, sz::SharedTextHash, sz::SharedTextEqual> processes;
  // Rebuilt after reading; not stored.
  std::unordered_map<std::string, SharedTextSet> image_index;
  std::unordered_map<std::uint64_t, SharedText> pid_index;

  static constexpr auto serde = sz::record<ProcessesFields>("Processes", "zoral::context::inner::linux::processes",
      sz::field(&ProcessesFields::processes, "processes").omit_if_empty().doc_("Index of (Process UID -> Process Info).")).defaulted();
};

struct ProcessesFamily {
  using Layouts = std::tuple<ProcessesFields>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::Tagged;
  static constexpr std::string_view kName = "Processes";
  static void post_read(ProcessesFields& p);
};

class Processes {
 public:
  sz::Versioned<ProcessesFamily> stored;

  void add(const LinuxProcess& process);
  const LinuxProcess* find(std::string_view unique_id) const;
  LinuxProcess* find_mut(std::string_view unique_id);
  const LinuxProcess* find_parent(const LinuxProcess& process) const;
  const LinuxProcess* find_by_event(const types::events::Event& event) const;
  // Error text when the process is not stored.
  std::optional<std::string> env_set(std::string_view unique_id, const std::string& name, const std::string& value,
                                     bool override_);
  static std::unordered_map<std::string, std::vector<std::string>> children(const std::vector<LinuxProcess>& list);
  // Helper "processes_lin": true for the kinds it handles.
  bool on_linux_event(const types::events::Event& event);
  // Drops expired processes with their index entries.
  void remove_expired(SystemTime now);
  void post_deserialize() { ProcessesFamily::post_read(stored.value); }

  auto& processes() { return stored.value.processes; }
  const auto& processes() const { return stored.value.processes; }
  const auto& pid_index() const { return stored.value.pid_index; }
  const auto& image_index() const { return stored.value.image_index; }
  std::size_t memory_size() const;
};

// ---- groups ---------------------------------------------------------------------------------
struct Group {
  std::uint64_t id = 0;
  std::set<std::string> tags;
  static constexpr auto serde = sz::record<Group>("Group", "zoral::context::inner::linux::groups",
      sz::field(&Group::id, "id"), sz::field(&Group::tags, "tags").omit_if_empty().defaulted());
};

// The macOS group has no tags.
struct MacGroup {
  std::uint64_t id = 0;
  static constexpr auto serde = sz::record<MacGroup>("Group", "zoral::context::inner::macos::groups",
      sz::field(&MacGroup::id, "id"));
};

template <class G>
struct GroupsFields {
  std::unordered_map<std::uint64_t, G> groups;
  std::unordered_map<SharedText, std::uint64_t, sz::SharedTextHash, sz::SharedTextEqual> group_by_process;
  std::unordered_map<std::uint64_t, SharedTextSet> processes_by_group;
  std::uint64_t last_group_id = 0;
  std::unordered_map<std::uint64_t, SharedText> initial_process_in_group;
  std::unordered_map<std::uint64_t, std::unordered_set<std::uint64_t>> merge_history;

  static constexpr auto serde = sz::record<GroupsFields>("Groups", "zoral::context::inner::linux::groups",
      sz::field(&GroupsFields::groups, "groups").omit_if_empty().doc_("Groups index"),
      sz::field(&GroupsFields::group_by_process, "group_by_process").omit_if_empty().doc_("Group id by process uid."),
      sz::field(&GroupsFields::processes_by_group, "processes_by_group").omit_if_empty().doc_("Process uids by group id."),
      sz::field(&GroupsFields::last_group_id, "last_group_id").doc_("Latest group id, applied to processes."),
      sz::field(&GroupsFields::initial_process_in_group, "initial_process_in_group").omit_if_empty()
          .doc_("Initial process uid in the group. This processes are initiators of a group creation."),
      sz::field(&GroupsFields::merge_history, "merge_history").omit_if_empty()
          .doc_("Groups which were created, and later merged into single group. Mapping latest_group -> old groups"))
      .defaulted();

  std::optional<std::uint64_t> get_group_id_by_process(std::string_view uid) const;
  void remove_process_from_group(const SharedText& uid);
  void set_process_group(const SharedText& uid, std::uint64_t group_id);
  void on_process_removed(const SharedText& uid);
  void remove_group(std::uint64_t group_id);
  // Drops the memberships of processes the table no longer holds.
  template <class ProcessMap>
  void update_with_processes(const ProcessMap& processes) {
    std::vector<SharedText> gone;
    for (const auto& [uid, g] : group_by_process)
      if (!processes.count(uid)) gone.push_back(uid);
    for (const SharedText& uid : gone) on_process_removed(uid);
  }
};

template <class G>
struct GroupsFamilyT {
  using Layouts = std::tuple<GroupsFields<G>>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::Tagged;
  static constexpr std::string_view kName = std::is_same_v<G, Group> ? "Groups" : "GroupsEnum";
};

struct Groups : sz::Versioned<GroupsFamilyT<Group>> {
  bool on_linux_event(const types::events::Event& event);
  void add_group(const LinuxProcess& process);
  std::uint64_t assign_new_group_id(const SharedText& uid, std::uint64_t group_id);
  std::optional<std::string> assign_parent_group(const LinuxProcess& process);
  std::optional<std::uint64_t> get_group_id_by_process(std::string_view uid) const { return value.get_group_id_by_process(uid); }
  const Group* get_group(std::uint64_t id) const;
  Group* get_mut_group(std::uint64_t id);
  Group* get_mut_group_by_process(std::string_view uid);
  SharedText get_group_leader_uid(std::uint64_t id) const;
  void on_process_removed(std::string_view uid) { value.on_process_removed(sz::share(std::string(uid))); }
  void update_with_processes_lin(const Processes& p) { value.update_with_processes(p.processes()); }
  using serde_codec = sz::Codec<sz::Versioned<GroupsFamilyT<Group>>>;
};
namespace macos { struct Processes; }
// The macOS groups: one stored version, tagged "V1".
struct MacGroupsEnum : sz::Versioned<GroupsFamilyT<MacGroup>> {
  std::optional<std::uint64_t> get_group_id_by_process(std::string_view uid) const { return value.get_group_id_by_process(uid); }
  // Drops the memberships of processes the macOS table no longer holds.
  void update_with_processes_mac(const macos::Processes& p);
  using serde_codec = sz::Codec<sz::Versioned<GroupsFamilyT<MacGroup>>>;
};

// ---- connections ----------------------------------------------------------------------------
enum class ConnDirection : std::uint8_t { In, Out };

}  // namespace zoral::context

namespace zoral::serde {
template <>
struct EnumTraits<context::ConnDirection> {
  static constexpr std::string_view kName = "ConnDirection", kNamespace = "zoral::context::inner::linux::connections";
  static constexpr std::string_view kVariants[] = {"IN", "OUT"};
};
}  // namespace zoral::serde

namespace zoral::context {

struct NetConnection {
  std::uint64_t hash = 0;
  ConnDirection direction = ConnDirection::In;
  std::string local_addr;
  std::string remote_addr;
  std::uint32_t local_port = 0;
  std::uint32_t remote_port = 0;
  std::string proto;
  std::uint64_t owner_pid = 0;
  static constexpr auto serde = sz::record<NetConnection>("NetConnection", "zoral::context::inner::linux::connections",
      sz::field(&NetConnection::hash, "hash"), sz::field(&NetConnection::direction, "direction"),
      sz::field(&NetConnection::local_addr, "local_addr").omit_if_empty().defaulted(),
      sz::field(&NetConnection::remote_addr, "remote_addr").omit_if_empty().defaulted(),
      sz::field(&NetConnection::local_port, "local_port"), sz::field(&NetConnection::remote_port, "remote_port"),
      sz::field(&NetConnection::proto, "proto").omit_if_empty().defaulted(),
      sz::field(&NetConnection::owner_pid, "owner_pid"));
};

// The symmetric Toeplitz hash of the flow (addresses, ports, protocol); absent when an address
// is neither IPv4 nor IPv6. The stored key is its upper 16 bits.
std::optional<std::uint32_t> connection_hash(const types::Connection& c);

struct Connections {
  std::unordered_map<std::uint64_t, Expirable<NetConnection>> connections;

  // True when a new entry was stored.
  bool add(const types::Connection& c, std::uint64_t owner_pid, SystemTime event_time, bool outbound);
  std::optional<std::vector<NetConnection>> find_by_pid(std::uint64_t pid) const;
  static bool is_relevant_conn_inner(const NetConnection& c);
  static bool is_relevant_conn_event(const types::Connection& c, bool remote);
  // Helper "net_connections_lin"; tags the process and its group on a new connection.
  bool on_linux_event(const types::events::Event& event, Processes& processes, Groups& groups);

  static constexpr auto serde = sz::record<Connections>("Connections", "zoral::context::inner::linux::connections",
      sz::field(&Connections::connections, "connections").omit_if_empty()).defaulted();
};

}  // namespace zoral::context

namespace zoral::serde {
template <>
struct Codec<context::Processes> : Codec<Versioned<context::ProcessesFamily>> {
  using B = Codec<Versioned<context::ProcessesFamily>>;
  static void write(const context::Processes& p, std::string& out) { B::write(p.stored, out); }
  static bool read(const Value& v, context::Processes& p, Ctx& ctx) { return B::read(v, p.stored, ctx); }
  static bool eq(const context::Processes& a, const context::Processes& b) { return B::eq(a.stored, b.stored); }
  static void feed(const context::Processes& a, Hasher& h) { B::feed(a.stored, h); }
  static std::size_t children(const context::Processes& a, SizeCtx&) { return a.memory_size() - sizeof(a); }
  static void debug(const context::Processes& a, std::string& out) { B::debug(a.stored, out); }
  static sigma::RuntimeValue lens(const context::Processes& a, sigma::OffsetPath p) { return B::lens(a.stored, p); }
  static bool empty(const context::Processes&) { return false; }
};
}  // namespace zoral::serde

// Compiled once, in linux_tables.cc.
namespace zoral::serde {
extern template struct Codec<types::Expirable<context::LinuxProcess>>;
extern template struct Codec<context::ProcessesFields>;
extern template struct Codec<Versioned<context::ProcessesFamily>>;
extern template struct Codec<context::Group>;
extern template struct Codec<context::MacGroup>;
extern template struct Codec<context::GroupsFields<context::Group>>;
extern template struct Codec<context::GroupsFields<context::MacGroup>>;
extern template struct Codec<Versioned<context::GroupsFamilyT<context::Group>>>;
extern template struct Codec<Versioned<context::GroupsFamilyT<context::MacGroup>>>;
extern template struct Codec<context::NetConnection>;
extern template struct Codec<types::Expirable<context::NetConnection>>;
extern template struct Codec<context::Connections>;
}  // namespace zoral::serde
