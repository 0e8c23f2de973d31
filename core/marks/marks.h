// marks.h — one host's marks table: per signature a capped queue of active
// marks and one of history, the marks of user rules and of user Sigma rules,
// and indexes of the active and historic marks by process group. It owns the
// lifetimes of marks. Used under the host context's lock; a shared mark's
// changing fields have locks of their own, taken one at a time.
//
// Plugin framework use:
//   marks.insert_with_ttl(name, std::move(mark), Marks::ttl(), Marks::active_ttl());
//   if (const auto* active = marks.get(name)) for (const auto& entry : *active) ...;
//   marks.update(batch_time);                       // host upkeep, once per batch
//   marks.move_active_to_history(); marks.clear_user_marks(); marks.shrink();  // after a report
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/marks/marks_collection.h"

namespace zoral::marks {

using types::Duration;
using types::Validity;
using SharedMarks = MarksCollection<SharedMark>;
using UserMarks = MarksCollection<Mark>;
using SharedEntry = SharedMarks::Entry;
using ByName = std::unordered_map<std::string, SharedMarks>;
using ByGroup = std::unordered_map<std::uint64_t, ByName>;

inline constexpr std::size_t kDefaultActiveCap = 500;
inline constexpr std::size_t kHistoryCap = 1000;
inline constexpr std::size_t kGroupHistoryCap = 150;
inline constexpr std::size_t kUserMarksCap = 500;
inline constexpr std::size_t kUserSigmaCap = 500;
inline constexpr std::size_t kInterestingPerUpdate = 50;

// What the marks table reads of the Windows process groups.
struct GroupsView {
  const std::unordered_map<std::uint64_t, std::unordered_set<std::string>>* processes_by_group = nullptr;
  const std::unordered_set<std::uint64_t>* interesting_groups = nullptr;
  bool* changed = nullptr;  // set by the groups code when groups change; cleared here
};

struct Marks {
  ByName active;
  ByName history;
  UserMarks user_marks;
  ByName user_sigma_marks;
  std::unordered_map<std::string, std::uint64_t> max_active_marks;
  // Rebuilt from active and history after loading; never stored.
  ByGroup active_by_group;
  ByGroup history_by_group;

  // Mark lifetime and active lifetime: 600 s and 120 s, both 9000 s in sandbox mode.
  static Duration ttl();
  static Duration active_ttl();

  // The active marks of a signature, else the marks of a user Sigma rule of that name.
  const SharedMarks* get(const std::string& name) const;
  void insert_with_ttl(const std::string& name, Mark mark, Duration ttl, Duration active_ttl);
  // Refused (logged at trace level) while 500 user marks are held.
  void insert_user_mark(Mark mark);
  // Lives for the active lifetime only, capped at 500 per rule (oldest evicted).
  void insert_user_sigma_mark(const std::string& name, Mark mark);
  // Drops expired entries, then moves marks whose active time has passed to history.
  void update(types::SystemTime now);
  void update_with_groups_win(types::SystemTime now, GroupsView groups);
  // Moves every mark that is not interesting to history (after a report).
  void move_active_to_history();
  void evict_interesting_marks(types::SystemTime now, GroupsView groups, const std::vector<std::uint64_t>& group_ids,
                               const std::vector<std::string>& process_unique_ids);
  void clear_user_marks() { user_marks.entries().clear(); }
  // Rebuilds the group indexes after loading.
  void post_deserialize();
  void shrink();
  std::size_t heap_size() const;

  std::size_t active_cap(const std::string& name) const;
  static std::optional<std::vector<SharedEntry>> try_insert_with_group(ByGroup& index, const std::string& name,
                                                                      std::size_t cap, const SharedEntry& entry);
  static void apply_eviction_by_group(ByGroup& index, const std::string& name, const std::vector<SharedEntry>& evicted);
  static void set_interesting(SharedEntry& entry, types::SystemTime now, bool flag);
  static bool may_become_interesting(const SharedEntry& entry, const std::string& name);

 private:
  template <class Pick>
  void move_to_history(Pick pick);
};

types::SystemTime plus(types::SystemTime t, Duration d);

}  // namespace zoral::marks
