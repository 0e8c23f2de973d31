// process_table_common.h — what the process tables of the platforms do alike.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/records/time.h"
#include "core/serde/codec.h"

namespace zoral::context {

// Unique id → the unique ids of its direct children, every listed process present as a key.
template <class Process>
std::unordered_map<std::string, std::vector<std::string>> children_of(const std::vector<Process>& list) {
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (const Process& p : list) {
    out.try_emplace(p.unique_id);
    if (p.parent_process_unique_id) out[*p.parent_process_unique_id].push_back(p.unique_id);
  }
  return out;
}

// Drops the expired processes of a table kept with a pid index and an image index. An index
// entry is dropped only when it still names this process.
template <class Maps>
void remove_expired_processes(Maps& s, types::SystemTime now) {
  for (auto it = s.processes.begin(); it != s.processes.end();) {
    if (!it->second.validity.expired(now)) {
      ++it;
      continue;
    }
    const auto& p = it->second.value;
    auto pid = s.pid_index.find(p.id);
    if (pid != s.pid_index.end() && pid->second && *pid->second == *it->first) s.pid_index.erase(pid);
    if (p.image) {
      auto img = s.image_index.find(p.image->path);
      if (img != s.image_index.end()) {
        img->second.erase(it->first);
        if (img->second.empty()) s.image_index.erase(img);
      }
    }
    it = s.processes.erase(it);
  }
}

// The memory held by the three maps of such a table.
template <class Maps>
std::size_t process_maps_size(const Maps& s) {
  serde::SizeCtx c;
  return serde::Codec<decltype(s.processes)>::children(s.processes, c) +
         serde::Codec<decltype(s.image_index)>::children(s.image_index, c) +
         serde::Codec<decltype(s.pid_index)>::children(s.pid_index, c);
}

}  // namespace zoral::context
