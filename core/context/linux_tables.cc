#include "core/context/linux_tables.h"

#include "core/context/process_table_common.h"
#include "core/serde/versioned_impl.h"

#include <arpa/inet.h>

#include <source_location>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "core/shared/lin_proto_helper.h"

namespace zoral::context {

namespace pb = ::qor::xdr::endpoint;
using types::linux::LinProtoHelper;

namespace {

constexpr std::string_view kProcessesTarget = "zoral::context::inner::linux::processes";
constexpr std::string_view kGroupsTarget = "zoral::context::inner::linux::groups";
constexpr std::string_view kConnectionsTarget = "zoral::context::inner::linux::connections";

void log_to(log::Level level, std::string_view target, std::string message) {
  log::event(level, std::move(message), {}, std::source_location::current(), target);
}

// The agent event an engine event carries, with its platform event; null otherwise.
const pb::Event* agent_event(const types::events::Event& event) {
  const auto* p = std::get_if<types::events::kProtoKind>(&event.e.v);
  if (!p || !p->event) return nullptr;
  if (p->event->data().platform_event_case() == pb::EventData::PLATFORM_EVENT_NOT_SET) return nullptr;
  return p->event;
}

const std::string& machine_id_of(const types::events::Event& event) {
  static const std::string kEmpty;
  return event.meta.machine_id ? *event.meta.machine_id : kEmpty;
}

void add_tag(std::optional<std::set<std::string>>& tags, const std::string& tag) {
  if (!tags) tags.emplace();
  tags->insert(tag);
}

}  // namespace

// ---- processes ------------------------------------------------------------------------------

void ProcessesFamily::post_read(ProcessesFields& p) {
  p.pid_index.clear();
  p.image_index.clear();
  for (const auto& [uid, entry] : p.processes) {
    p.pid_index[entry.value.id] = uid;
    if (entry.value.image) p.image_index[entry.value.image->path].insert(uid);
  }
}

void Processes::add(const LinuxProcess& process) {
  auto& s = stored.value;
  if (s.processes.count(sz::share(process.unique_id))) return;
  SharedText uid = sz::share(process.unique_id);
  s.pid_index[process.id] = uid;
  if (process.image) s.image_index[process.image->path].insert(uid);
  if (log::enabled(log::Level::Trace))
    log_to(log::Level::Trace, kProcessesTarget, "Add new process to storage: " + sz::debug(process));
  s.processes.emplace(uid, Expirable<LinuxProcess>{process, Validity::infinite()});
}

const LinuxProcess* Processes::find(std::string_view unique_id) const {
  auto it = processes().find(sz::share(std::string(unique_id)));
  return it == processes().end() ? nullptr : &it->second.value;
}

LinuxProcess* Processes::find_mut(std::string_view unique_id) {
  auto it = processes().find(sz::share(std::string(unique_id)));
  return it == processes().end() ? nullptr : &it->second.value;
}

const LinuxProcess* Processes::find_parent(const LinuxProcess& process) const {
  return process.parent_process_unique_id ? find(*process.parent_process_unique_id) : nullptr;
}

std::optional<std::string_view> process_uid_of_event(const types::events::Event& event) {
  const pb::Event* e = agent_event(event);
  if (!e) return std::nullopt;
  const pb::EventData& d = e->data();
  if (d.has_process_fork()) {
    if (!d.process_fork().has_child()) return std::nullopt;
    return d.process_fork().child().process_uuid();
  }
  if (d.has_process_exec()) {
    if (!d.process_exec().has_target()) return std::nullopt;
    return d.process_exec().target().process_uuid();
  }
  if (!e->has_process()) return std::nullopt;
  return e->process().process_uuid();
}

const LinuxProcess* Processes::find_by_event(const types::events::Event& event) const {
  auto uid = process_uid_of_event(event);
  return uid ? find(*uid) : nullptr;
}

std::optional<std::string> Processes::env_set(std::string_view unique_id, const std::string& name,
                                              const std::string& value, bool override_) {
  LinuxProcess* p = find_mut(unique_id);
  if (!p) return "We received event ProcessEnvSet, but target process does not exist in context";
  if (!p->environment) p->environment.emplace();
  if (!override_ && p->environment->count(name)) return std::nullopt;
  (*p->environment)[name] = value;
  return std::nullopt;
}

std::unordered_map<std::string, std::vector<std::string>> Processes::children(const std::vector<LinuxProcess>& list) { return children_of(list); }

bool Processes::on_linux_event(const types::events::Event& event) {
  const pb::Event* e = agent_event(event);
  if (!e) return false;
  if (e->has_process()) add(LinProtoHelper::process(*e, e->process()));
  const pb::EventData& d = e->data();
  auto report = [&](std::string_view text) {
    if (log::enabled(log::Level::Error))
      log_to(log::Level::Error, kProcessesTarget,
             fmt::format("[machine_id: {}] Event {} {}", machine_id_of(event), debug_quote(event.meta.id), text));
  };
  switch (d.platform_event_case()) {
    case pb::EventData::kProcessExec:
      if (d.process_exec().has_target()) add(LinProtoHelper::process(*e, d.process_exec().target()));
      return true;
    case pb::EventData::kProcessExit:
      if (e->has_process()) {
        auto it = processes().find(sz::share(e->process().process_uuid()));
        if (it != processes().end()) {
          it->second.value.alive = false;
          it->second.validity = Validity::finite_for(event.meta.time, Duration{600, 0});
        }
      }
      return true;
    case pb::EventData::kProcessEnvSet:
      if (e->has_process()) {
        const auto& set = d.process_env_set();
        if (auto err = env_set(e->process().process_uuid(), set.name(), set.value(), set.override())) report(*err);
      }
      return true;
    case pb::EventData::kProcessEnvUnset:
      if (e->has_process()) {
        if (LinuxProcess* p = find_mut(e->process().process_uuid())) {
          if (p->environment) p->environment->erase(d.process_env_unset().name());
        } else {
          report("We received event ProcessEnvUnset, but target process does not exist in context");
        }
      }
      return true;
    case pb::EventData::kNetworkListen:
      if (e->has_process())
        if (LinuxProcess* p = find_mut(e->process().process_uuid())) add_tag(p->tags, "server");
      return true;
    default:
      return false;
  }
}

void Processes::remove_expired(SystemTime now) { remove_expired_processes(stored.value, now); }

std::size_t Processes::memory_size() const { return sizeof(*this) + process_maps_size(stored.value); }

// ---- groups ---------------------------------------------------------------------------------

template <class G>
std::optional<std::uint64_t> GroupsFields<G>::get_group_id_by_process(std::string_view uid) const {
  auto it = group_by_process.find(sz::share(std::string(uid)));
  if (it == group_by_process.end()) return std::nullopt;
  return it->second;
}

template <class G>
void GroupsFields<G>::remove_process_from_group(const SharedText& uid) {
  auto it = group_by_process.find(uid);
  if (it == group_by_process.end()) return;
  std::uint64_t g = it->second;
  group_by_process.erase(it);
  if (auto set = processes_by_group.find(g); set != processes_by_group.end()) set->second.erase(uid);
}

template <class G>
void GroupsFields<G>::set_process_group(const SharedText& uid, std::uint64_t group_id) {
  remove_process_from_group(uid);
  group_by_process[uid] = group_id;
  processes_by_group[group_id].insert(uid);
}

template <class G>
void GroupsFields<G>::on_process_removed(const SharedText& uid) {
  auto it = group_by_process.find(uid);
  if (it == group_by_process.end()) return;
  std::uint64_t g = it->second;
  remove_process_from_group(uid);
  if (auto set = processes_by_group.find(g); set != processes_by_group.end() && !set->second.empty()) return;
  remove_group(g);
}

template <class G>
void GroupsFields<G>::remove_group(std::uint64_t g) {
  groups.erase(g);
  if (auto set = processes_by_group.find(g); set != processes_by_group.end())
    for (const SharedText& uid : set->second) group_by_process.erase(uid);
  processes_by_group.erase(g);
  initial_process_in_group.erase(g);
  merge_history.erase(g);
}

template struct GroupsFields<Group>;
template struct GroupsFields<MacGroup>;

bool Groups::on_linux_event(const types::events::Event& event) {
  const pb::Event* e = agent_event(event);
  if (!e) return false;
  const pb::EventData& d = e->data();
  if (d.has_process_exec()) {
    if (d.process_exec().has_target()) add_group(LinProtoHelper::process(*e, d.process_exec().target()));
    return true;
  }
  if (d.has_process_exit()) {
    if (e->has_process()) on_process_removed(e->process().process_uuid());
    return true;
  }
  return false;
}

void Groups::add_group(const LinuxProcess& p) {
  if (value.group_by_process.count(sz::share(p.unique_id))) return;
  if (p.id == 0 || p.id == 1) {
    if (log::enabled(log::Level::Warn))
      log_to(log::Level::Warn, kGroupsTarget,
             fmt::format("Encountered process with reserved pid: {}, unique_id: {}", p.id, p.unique_id));
    return;
  }
  SharedText uid = sz::share(p.unique_id);
  if (p.group_id != 0) {
    if (p.group_id != p.id && value.groups.count(p.group_id)) value.set_process_group(uid, p.group_id);
    else assign_new_group_id(uid, p.group_id);
    return;
  }
  if (assign_parent_group(p)) assign_new_group_id(uid, 0);  // the reason is not reported
}

std::uint64_t Groups::assign_new_group_id(const SharedText& uid, std::uint64_t group_id) {
  if (auto it = value.group_by_process.find(uid); it != value.group_by_process.end()) {
    if (it->second != group_id && log::enabled(log::Level::Warn))
      log_to(log::Level::Warn, kGroupsTarget,
             fmt::format("GROUPS: process {} is in group {} but needs to be in {}", *uid, it->second, group_id));
    return it->second;
  }
  value.groups[group_id] = Group{group_id, {}};
  value.set_process_group(uid, group_id);
  value.initial_process_in_group[group_id] = uid;
  return group_id;
}

std::optional<std::string> Groups::assign_parent_group(const LinuxProcess& p) {
  if (!p.parent_process_unique_id) return fmt::format("Parent unique id not found: process_uid={}", p.unique_id);
  auto it = value.group_by_process.find(sz::share(*p.parent_process_unique_id));
  if (it == value.group_by_process.end())
    return fmt::format("Parent process doesn't belong to a group: process_uid={}, parent_uid={}", p.unique_id,
                       *p.parent_process_unique_id);
  value.set_process_group(sz::share(p.unique_id), it->second);
  return std::nullopt;
}

const Group* Groups::get_group(std::uint64_t id) const {
  auto it = value.groups.find(id);
  return it == value.groups.end() ? nullptr : &it->second;
}

Group* Groups::get_mut_group(std::uint64_t id) {
  auto it = value.groups.find(id);
  return it == value.groups.end() ? nullptr : &it->second;
}

Group* Groups::get_mut_group_by_process(std::string_view uid) {
  auto g = get_group_id_by_process(uid);
  return g ? get_mut_group(*g) : nullptr;
}

SharedText Groups::get_group_leader_uid(std::uint64_t id) const {
  auto it = value.initial_process_in_group.find(id);
  return it == value.initial_process_in_group.end() ? nullptr : it->second;
}

// ---- connections ----------------------------------------------------------------------------

namespace {

bool address_bytes(const std::string& text, std::string& out) {
  unsigned char buf[16];
  if (::inet_pton(AF_INET, text.c_str(), buf) == 1) { out.append(reinterpret_cast<char*>(buf), 4); return true; }
  if (::inet_pton(AF_INET6, text.c_str(), buf) == 1) { out.append(reinterpret_cast<char*>(buf), 16); return true; }
  return false;
}

void append_le64(std::string& out, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

std::uint32_t rotl(std::uint32_t x, unsigned n) { n &= 31; return n ? (x << n) | (x >> (32 - n)) : x; }

bool ephemeral(std::uint64_t port) { return port >= 32768 && port <= 65534; }

}  // namespace

std::optional<std::uint32_t> connection_hash(const types::Connection& c) {
  std::string bytes;
  if (!address_bytes(c.local_ip, bytes) || !address_bytes(c.remote_ip, bytes)) return std::nullopt;
  append_le64(bytes, static_cast<std::uint64_t>(c.local_port));
  append_le64(bytes, static_cast<std::uint64_t>(c.remote_port));
  bytes += c.protocol;
  std::uint32_t key = 0x6D5A6D5A, result = 0;
  for (unsigned char b : bytes) {
    for (int bit = 7; bit >= 0; --bit)
      if (b & (1u << bit)) result ^= rotl(key, 7 - bit);
    key = rotl(key, 8);
  }
  return result;
}

bool Connections::add(const types::Connection& c, std::uint64_t owner_pid, SystemTime event_time, bool outbound) {
  if (log::enabled(log::Level::Debug))
    log_to(log::Level::Debug, kConnectionsTarget,
           fmt::format("conns: adding connection for pid: {}, direction: {}", owner_pid, outbound ? "outbound" : "inbound"));
  auto hash = connection_hash(c);
  if (!hash) return false;
  std::uint64_t key = *hash >> 16;
  Validity v = Validity::finite_for(event_time, Duration{310, 0});
  NetConnection made{key, outbound ? ConnDirection::Out : ConnDirection::In, c.local_ip, c.remote_ip,
                     static_cast<std::uint32_t>(c.local_port), static_cast<std::uint32_t>(c.remote_port), c.protocol,
                     owner_pid};
  // The 16-bit key is shared by unrelated flows: a slot refreshes only for the same flow (or its
  // mirror image); another flow takes the next free slot, so distinct connections never merge.
  auto same_flow = [&](const NetConnection& have) {
    return have.proto == made.proto &&
           ((have.local_addr == made.local_addr && have.remote_addr == made.remote_addr &&
             have.local_port == made.local_port && have.remote_port == made.remote_port) ||
            (have.local_addr == made.remote_addr && have.remote_addr == made.local_addr &&
             have.local_port == made.remote_port && have.remote_port == made.local_port));
  };
  std::uint64_t slot = key;
  for (std::uint32_t probe = 0;; ++probe) {
    if (probe > 0xFFFF) return false;  // all 65,536 slots hold other flows
    slot = (key + probe) & 0xFFFF;
    auto it = connections.find(slot);
    if (it == connections.end()) break;
    if (same_flow(it->second.value)) {
      it->second.validity = v;
      return false;
    }
  }
  if (log::enabled(log::Level::Trace))
    log_to(log::Level::Trace, kConnectionsTarget, fmt::format("New connection, remote {}:{},", c.remote_ip, c.remote_port));
  connections.emplace(slot, Expirable<NetConnection>{std::move(made), v});
  return true;
}

std::optional<std::vector<NetConnection>> Connections::find_by_pid(std::uint64_t pid) const {
  std::vector<NetConnection> out;
  for (const auto& [key, e] : connections)
    if (e.value.owner_pid == pid) out.push_back(e.value);
  if (out.empty()) return std::nullopt;
  return out;
}

bool Connections::is_relevant_conn_inner(const NetConnection& c) {
  return ephemeral(c.direction == ConnDirection::Out ? c.local_port : c.remote_port);
}

bool Connections::is_relevant_conn_event(const types::Connection& c, bool remote) {
  return ephemeral(static_cast<std::uint64_t>(remote ? c.remote_port : c.local_port));
}

bool Connections::on_linux_event(const types::events::Event& event, Processes& processes, Groups& groups) {
  const pb::Event* e = agent_event(event);
  if (!e || !e->data().has_network_connection_established()) return false;
  const auto& est = e->data().network_connection_established();
  if (!est.has_connection()) return false;
  types::Connection c = LinProtoHelper::connection(*e, est.connection());
  std::uint64_t pid = e->has_process() ? static_cast<std::uint64_t>(static_cast<std::int64_t>(e->process().process_id())) : 0;
  int direction = est.direction();
  bool outbound = direction == 1   ? true
                  : direction == 2 ? false
                                   : !ephemeral(static_cast<std::uint64_t>(c.remote_port));
  if (add(c, pid, event.meta.time, outbound) && e->has_process()) {
    std::vector<std::string> tags = direction == 1   ? std::vector<std::string>{"conn_out"}
                                    : direction == 2 ? std::vector<std::string>{"conn_in"}
                                                     : std::vector<std::string>{"conn_in", "conn_out"};
    const std::string& uid = e->process().process_uuid();
    if (LinuxProcess* p = processes.find_mut(uid))
      for (const auto& t : tags) add_tag(p->tags, t);
    if (Group* g = groups.get_mut_group_by_process(uid))
      for (const auto& t : tags) g->tags.insert(t);
  }
  return true;
}

}  // namespace zoral::context

namespace zoral::serde {
template struct Codec<types::Expirable<context::LinuxProcess>>;
template struct Codec<context::ProcessesFields>;
template struct Codec<Versioned<context::ProcessesFamily>>;
template struct Codec<context::Group>;
template struct Codec<context::MacGroup>;
template struct Codec<context::GroupsFields<context::Group>>;
template struct Codec<context::GroupsFields<context::MacGroup>>;
template struct Codec<Versioned<context::GroupsFamilyT<context::Group>>>;
template struct Codec<Versioned<context::GroupsFamilyT<context::MacGroup>>>;
template struct Codec<context::NetConnection>;
template struct Codec<types::Expirable<context::NetConnection>>;
template struct Codec<context::Connections>;
}  // namespace zoral::serde
