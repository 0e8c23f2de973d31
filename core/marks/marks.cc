#include "core/marks/marks.h"

#include "core/logging/log.h"
#include "core/marks/marks_upkeep.h"
#include "core/serde/record_impl.h"
#include "core/settings/sandbox_mode.h"

namespace zoral::marks {

namespace {
constexpr std::string_view kTarget = "zoral::context::inner::marks";
constexpr Duration kTtl{600, 0}, kActiveTtl{120, 0}, kSandboxTtl{9000, 0};
}  // namespace

types::SystemTime plus(types::SystemTime t, Duration d) {
  std::uint64_t nanos = std::uint64_t{t.nanos_since_epoch} + d.nanos;
  t.secs_since_epoch += static_cast<std::int64_t>(d.secs + nanos / 1'000'000'000);
  t.nanos_since_epoch = static_cast<std::uint32_t>(nanos % 1'000'000'000);
  return t;
}

Duration Marks::ttl() { return settings::drovel_mode_enabled() ? kSandboxTtl : kTtl; }
Duration Marks::active_ttl() { return settings::drovel_mode_enabled() ? kSandboxTtl : kActiveTtl; }

const SharedMarks* Marks::get(const std::string& name) const {
  if (auto it = active.find(name); it != active.end()) return &it->second;
  if (auto it = user_sigma_marks.find(name); it != user_sigma_marks.end()) return &it->second;
  return nullptr;
}

std::size_t Marks::active_cap(const std::string& name) const {
  auto it = max_active_marks.find(name);
  return it == max_active_marks.end() ? kDefaultActiveCap : static_cast<std::size_t>(it->second);
}

void Marks::insert_with_ttl(const std::string& name, Mark mark, Duration ttl, Duration active_ttl) {
  const types::SystemTime at = mark.event_time();
  mark.active_until.set(plus(at, active_ttl));
  const bool interesting = mark.is_interesting.get().value_or(false);
  const std::size_t cap = active_cap(name);
  SharedEntry entry{std::make_shared<const Mark>(std::move(mark)), Validity::finite_for(at, ttl)};
  if (interesting) {
    entry.validity = Validity::infinite();
    entry.value->active_until.set(std::nullopt);
    entry.value->is_interesting.set(true);
  }
  if (auto evicted = active[name].push(entry, cap)) apply_eviction_by_group(active_by_group, name, *evicted);
  try_insert_with_group(active_by_group, name, cap, entry);
}

void Marks::insert_user_mark(Mark mark) {
  if (user_marks.size() >= kUserMarksCap) {
    if (log::enabled(log::Level::Trace))
      log::event(log::Level::Trace,
                 fmt::format("User marks reached limit {}, {} will be dropped", kUserMarksCap, serde::debug(mark)), {},
                 std::source_location::current(), kTarget);
    return;
  }
  const types::SystemTime at = mark.event_time();
  mark.active_until.set(plus(at, active_ttl()));
  user_marks.push(UserMarks::Entry{std::move(mark), Validity::finite_for(at, ttl())}, std::nullopt);
}

void Marks::insert_user_sigma_mark(const std::string& name, Mark mark) {
  const Duration d = active_ttl();
  const types::SystemTime at = mark.event_time();
  mark.active_until.set(plus(at, d));
  SharedEntry entry{std::make_shared<const Mark>(std::move(mark)), Validity::finite_for(at, d)};
  user_sigma_marks[name].push(std::move(entry), kUserSigmaCap);
}

std::optional<std::vector<SharedEntry>> Marks::try_insert_with_group(ByGroup& index, const std::string& name,
                                                                   std::size_t cap, const SharedEntry& entry) {
  const auto group = entry.value->group_id;
  if (!group) return std::nullopt;
  return index[*group][name].push(entry, cap);
}

void Marks::apply_eviction_by_group(ByGroup& index, const std::string& name, const std::vector<SharedEntry>& evicted) {
  for (const SharedEntry& e : evicted) {
    const auto group = e.value->group_id;
    if (!group) continue;
    auto g = index.find(*group);
    if (g == index.end()) continue;
    auto c = g->second.find(name);
    if (c == g->second.end() || c->second.empty()) continue;
    for (std::size_t i = 0; i < c->second.size(); ++i) {
      if (c->second[i].value == e.value) {  // the same object, not an equal one
        c->second.remove(i);
        break;
      }
    }
  }
}

namespace {
void expire(ByName& table, types::SystemTime now) {
  for (auto it = table.begin(); it != table.end();) {
    it->second.remove_expired(now);
    it = it->second.empty() ? table.erase(it) : std::next(it);
  }
}
void expire(ByGroup& index, types::SystemTime now) {
  for (auto it = index.begin(); it != index.end();) {
    expire(it->second, now);
    it = it->second.empty() ? index.erase(it) : std::next(it);
  }
}
void drop_empty(ByGroup& index) {
  for (auto g = index.begin(); g != index.end();) {
    for (auto c = g->second.begin(); c != g->second.end();) c = c->second.empty() ? g->second.erase(c) : std::next(c);
    g = g->second.empty() ? index.erase(g) : std::next(g);
  }
}
}  // namespace

template <class Pick>
void Marks::move_to_history(Pick pick) {
  std::vector<std::pair<std::string, std::vector<SharedEntry>>> evicted_by_name;
  for (auto it = active.begin(); it != active.end();) {
    std::vector<SharedEntry> picked = it->second.take_if(pick);
    if (!picked.empty()) {
      SharedMarks& h = history[it->first];
      std::vector<SharedEntry> evicted;
      for (SharedEntry& e : picked)
        if (auto out = h.push(std::move(e), kHistoryCap)) evicted.insert(evicted.end(), out->begin(), out->end());
      if (!evicted.empty()) evicted_by_name.emplace_back(it->first, std::move(evicted));
    }
    it = it->second.empty() ? active.erase(it) : std::next(it);
  }
  for (const auto& [name, evicted] : evicted_by_name) apply_eviction_by_group(history_by_group, name, evicted);
  const LeavesActive leaves = pick;
  for (auto& [group, names] : active_by_group) move_group_marks_to_history(group, names, history_by_group, leaves);
  drop_empty(active_by_group);
}

void Marks::update(types::SystemTime now) {
  expire(active, now);
  expire(history, now);
  expire(user_sigma_marks, now);
  expire(active_by_group, now);
  expire(history_by_group, now);
  user_marks.remove_expired(now);
  move_to_history([now](const SharedEntry& e) {
    auto until = e.value->active_until.get();
    return until && *until < now;
  });
}

void Marks::move_active_to_history() { move_to_history(is_released); }

void Marks::set_interesting(SharedEntry& entry, types::SystemTime now, bool flag) {
  if (flag) {
    entry.validity = Validity::infinite();
    entry.value->active_until.set(std::nullopt);
    entry.value->is_interesting.set(true);
  } else {
    entry.validity = Validity::finite_for(now, ttl());
    entry.value->active_until.set(plus(now, active_ttl()));
    entry.value->is_interesting.set(false);
  }
}

bool Marks::may_become_interesting(const SharedEntry& entry, const std::string& name) {
  static const std::unordered_set<std::string> kNeverInteresting{"diagnostic_liveprocess"};
  if (entry.value->group_id == std::optional<std::uint64_t>(0)) return false;
  return !kNeverInteresting.count(name);
}

void Marks::update_with_groups_win(types::SystemTime now, GroupsView groups) {
  update(now);
  if (!groups.changed || !*groups.changed) return;
  *groups.changed = false;
  std::unordered_set<std::string_view> s;
  if (groups.interesting_groups) collect_group_processes(*groups.interesting_groups, groups, s);
  for (auto& [name, collection] : active) {
    std::size_t counter = 0;
    for (SharedEntry& entry : collection) {
      const bool state = entry.value->is_interesting.get().value_or(false);
      if (!may_become_interesting(entry, name)) {
        if (state) set_interesting(entry, now, false);
        continue;
      }
      const auto& process = entry.value->process;
      if (!process || !is_windows(*process)) continue;
      const std::string* uid = windows_unique_id(*process);
      if (!s.empty() && uid && s.count(*uid)) {
        if (entry.value->severity.value_or(0) > 0) {
          if (counter < kInterestingPerUpdate && !state) set_interesting(entry, now, true);
          else if (counter >= kInterestingPerUpdate && state) set_interesting(entry, now, false);
          ++counter;
        }
      } else if (state) {
        set_interesting(entry, now, false);
      }
    }
  }
  for (auto& [group, names] : active_by_group)
    for (auto& [name, collection] : names)
      for (SharedEntry& entry : collection) {
        const bool state = entry.value->is_interesting.get().value_or(false);
        if (state == entry.validity.finite.has_value()) set_interesting(entry, now, state);
      }
}

void Marks::evict_interesting_marks(types::SystemTime now, GroupsView groups, const std::vector<std::uint64_t>& group_ids,
                                    const std::vector<std::string>& process_unique_ids) {
  std::unordered_set<std::string_view> s;
  collect_group_processes(group_ids, groups, s);
  s.insert(process_unique_ids.begin(), process_unique_ids.end());
  const Duration t = ttl();
  for (auto& [name, collection] : active) {
    for (SharedEntry& entry : collection) {
      if (!entry.value->is_interesting.get().value_or(false)) continue;
      const auto& process = entry.value->process;
      if (!process || !is_windows(*process)) continue;
      const std::string* uid = windows_unique_id(*process);
      if (!uid || !s.count(*uid)) continue;
      entry.validity = Validity::finite_for(now, t);
      entry.value->is_interesting.set(false);
      entry.value->active_until.set(std::nullopt);
    }
  }
  // The group indexes hold their own entries of the same marks; the flags changed above are
  // already seen there, so their entries only need the deadline they were kept without.
  bound_released_marks(active, now);
  for (auto& [group, names] : active_by_group) bound_released_marks(names, now);
}

void Marks::post_deserialize() {
  active_by_group.clear();
  history_by_group.clear();
  for (const auto& [name, collection] : active)
    for (const SharedEntry& entry : collection) try_insert_with_group(active_by_group, name, active_cap(name), entry);
  for (const auto& [name, collection] : history)
    for (const SharedEntry& entry : collection) try_insert_with_group(history_by_group, name, active_cap(name), entry);
}

void Marks::shrink() {
  for (ByName* t : {&active, &history, &user_sigma_marks}) {
    for (auto& [name, c] : *t) c.shrink();
    t->rehash(0);
  }
  for (ByGroup* g : {&active_by_group, &history_by_group}) {
    for (auto& [id, names] : *g) {
      for (auto& [name, c] : names) c.shrink();
      names.rehash(0);
    }
    g->rehash(0);
  }
  user_marks.shrink();
}

std::size_t Marks::heap_size() const {
  serde::SizeCtx ctx;
  std::size_t n = 0;
  n += serde::Codec<ByName>::children(active, ctx);
  n += serde::Codec<ByName>::children(history, ctx);
  n += serde::Codec<ByName>::children(user_sigma_marks, ctx);
  n += serde::Codec<ByGroup>::children(active_by_group, ctx);
  n += serde::Codec<ByGroup>::children(history_by_group, ctx);
  n += serde::Codec<UserMarks>::children(user_marks, ctx);
  n += serde::Codec<std::unordered_map<std::string, std::uint64_t>>::children(max_active_marks, ctx);
  return n;
}

}  // namespace zoral::marks

namespace zoral::serde {
template struct Codec<types::Expirable<marks::Mark>>;
template struct Codec<types::Expirable<marks::SharedMark>>;
}  // namespace zoral::serde
