#include "core/context/windows/tables.h"

#include "core/context/process_table_common.h"
#include "core/serde/record_impl.h"

#include "core/records/unicode_lower.h"

namespace zoral::context::windows {

namespace {
void drop_expired(ExpirableTextSet& set, SystemTime now) {
  std::erase_if(set, [&](const ExpirableText& e) { return e.validity.expired(now); });
}
template <class Map>
void drop_expired_entries(Map& map, SystemTime now) {
  std::erase_if(map, [&](const auto& kv) { return kv.second.validity.expired(now); });
}
void update_table(std::unordered_map<std::string, ExpirableTextSet>& table, SystemTime now) {
  for (auto& [key, set] : table) drop_expired(set, now);
  std::erase_if(table, [](const auto& kv) { return kv.second.empty(); });
}
}  // namespace

void Connections::update(SystemTime now) {
  update_table(active_tcp_connections, now);
  update_table(active_udp_connections, now);
  update_table(active_other_connections, now);
}

void ComObjects::update(SystemTime now) {
  drop_expired(fresh_clsid, now);
  drop_expired(fresh_progids, now);
  drop_expired(was_recently_changed, now);
}

Info Info::fresh() {
  Info i;
  i.machine_id = i.hostname = i.cert_name = i.driver_version = "unknown";
  i.time = SystemTime::now();
  i.last_pc_start_time = SystemTime::now();
  return i;
}

std::string process_key(std::uint64_t id, std::string_view path) {
  std::string key = std::to_string(id);
  key += ':';
  key += path;
  return key;
}

void ParentUidIndex::exclude_uid(std::uint64_t parent_id, std::string_view parent_image_path, const std::string& uid) {
  if (cache.empty()) return;
  auto it = cache.find(process_key(parent_id, parent_image_path));
  if (it == cache.end()) return;
  it->second.erase(uid);
  if (it->second.empty()) cache.erase(it);
}

void ParentUidIndex::remove_process(const Process& p) {
  exclude_uid(p.parent_process_id, p.parent_image_path.value_or(""), p.unique_id);
  index.erase(process_key(p.id, p.image ? std::string_view(p.image->path) : std::string_view()));
}

const ProcessEntry* Processes::find(std::string_view uid) const {
  if (processes.empty()) return nullptr;
  auto it = processes.find(std::string(uid));
  return it == processes.end() ? nullptr : &it->second;
}

const ProcessEntry* Processes::find_parent(const Process& p) const {
  if (!p.parent_process_unique_id) return nullptr;
  return find(*p.parent_process_unique_id);
}

std::unordered_map<std::string, std::vector<std::string>> Processes::children(const std::vector<Process>& list) { return children_of(list); }

void Processes::remove_expired(SystemTime now) {
  for (auto it = processes.begin(); it != processes.end();) {
    if (!it->second.validity.expired(now)) {
      ++it;
      continue;
    }
    const Process& p = it->second.value;
    pid_index.erase(p.id);
    parent_uid_index.remove_process(p);
    anti_severities_index.erase(process_key(p.id, p.image ? std::string_view(p.image->path) : std::string_view()));
    if (p.image) {
      auto img = image_index.find(types::lower_each_char(p.image->path));
      if (img != image_index.end()) {
        img->second.erase(p.unique_id);
        if (img->second.empty()) image_index.erase(img);
      }
    }
    it = processes.erase(it);
  }
}

void Msi::update_with_processes_win(SystemTime now, const decltype(Processes::processes)& processes) {
  if (blocked.validity.expired(now)) blocked = {false, Validity::infinite()};
  if (blocked_process) {
    auto it = processes.find(*blocked_process);
    if (it == processes.end() || !it->second.value.alive) blocked_process.reset();
  }
}

void Registry::update(SystemTime now) { drop_expired_entries(values, now); }
void Services::update(SystemTime now) { drop_expired_entries(services, now); }

}  // namespace zoral::context::windows

namespace zoral::serde {
template struct Codec<context::windows::Autoruns>;
template struct Codec<context::windows::Connections>;
template struct Codec<context::windows::ComObjects>;
template struct Codec<context::windows::Info>;
template struct Codec<types::Expirable<context::windows::Process>>;
template struct Codec<context::windows::ParentUidIndex>;
template struct Codec<context::windows::Processes>;
template struct Codec<context::windows::Msi>;
template struct Codec<types::Expirable<types::RegValue>>;
template struct Codec<context::windows::Registry>;
template struct Codec<context::windows::Service>;
template struct Codec<types::Expirable<context::windows::Service>>;
template struct Codec<context::windows::Services>;
template struct Codec<context::windows::Tasks>;
}  // namespace zoral::serde
