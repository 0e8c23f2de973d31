#include "core/context/macos_tables.h"

#include "core/context/process_table_common.h"
#include "core/serde/versioned_impl.h"

#include "core/context/linux_tables.h"

namespace zoral::context::macos {

const Process* Processes::find(std::string_view unique_id) const {
  auto it = value.processes.find(sz::share(std::string(unique_id)));
  return it == value.processes.end() ? nullptr : &it->second.value;
}

const Process* Processes::find_parent(const Process& process) const {
  return process.parent_process_unique_id ? find(*process.parent_process_unique_id) : nullptr;
}

const Process* Processes::find_by_event(const types::events::Event& event) const {
  auto uid = process_uid_of_event(event);
  return uid ? find(*uid) : nullptr;
}

std::unordered_map<std::string, std::vector<std::string>> Processes::children(const std::vector<Process>& list) { return children_of(list); }

void Processes::remove_expired(SystemTime now) { remove_expired_processes(value, now); }

std::size_t Processes::memory_size() const { return sizeof(*this) + process_maps_size(value); }

}  // namespace zoral::context::macos

namespace zoral::context {

void MacGroupsEnum::update_with_processes_mac(const macos::Processes& p) { value.update_with_processes(p.processes()); }

}  // namespace zoral::context

namespace zoral::serde {
template struct Codec<context::macos::ProcessFields>;
template struct Codec<Versioned<context::macos::ProcessFamily>>;
template struct Codec<types::Expirable<context::macos::Process>>;
template struct Codec<context::macos::ProcessesFields>;
template struct Codec<Versioned<context::macos::ProcessesFamily>>;
}  // namespace zoral::serde
