#include "core/delayed/delayed.h"

#include "core/logging/log.h"
#include "core/records/unicode_lower.h"

namespace zoral::delayed {
namespace {

using namespace types::events;

constexpr std::string_view kTarget = "zoral::context::inner::delayed";

template <class... Args>
void log_at(log::Level level, fmt::format_string<Args...> text, Args&&... args) {
  if (log::enabled(level))
    log::event(level, fmt::format(text, std::forward<Args>(args)...), {}, std::source_location::current(), kTarget);
}

template <class T>
void shrink(T& table) {
  if (table.empty()) T().swap(table);  // a table that once grew gives its memory back
  else table.rehash(0);
}

void shrink_all(Delayed& t) {
  shrink(t.blacklisted_reasons);
  shrink(t.pending);
  shrink(t.done);
  shrink(t.pending_counter);
}

void add_done(Delayed& t, const TriggerReason& trigger, const std::string& name, Expirable<Event> item) {
  t.done[trigger][name].push_back(std::move(item));
}

Expirable<Event> copy_of(const Event& e, types::Validity v = types::Validity::infinite()) {
  return Expirable<Event>{e, std::move(v)};
}

// Text of a whole wait: its held events per signature and its validity.
std::string wait_text(const Expirable<HeldEvents>& wait) { return sz::debug(wait); }

// A text member of a payload kept in its stored form.
const sz::Value* member(const sz::Value& v, std::string_view key) { return v.kind == sz::Kind::Object ? v.find(key) : nullptr; }
std::optional<std::string> text_of(const sz::Value* v) {
  if (v && v->kind == sz::Kind::String) return v->s;
  return std::nullopt;
}
std::optional<std::uint64_t> unsigned_of(const sz::Value* v) {
  if (v && v->kind == sz::Kind::U64) return v->u;
  return std::nullopt;
}
std::optional<std::int64_t> signed_of(const sz::Value* v) {
  if (v && v->kind == sz::Kind::U64 && v->u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v->u);
  if (v && v->kind == sz::Kind::I64) return v->i;
  return std::nullopt;
}

template <std::size_t K>
const auto& payload(const Event& e) { return std::get<K>(e.e.v); }
template <std::size_t K>
const sz::Value& raw(const Event& e) { return std::get<K>(e.e.v).value; }

void release_process(Delayed& t, const Event& e, std::optional<std::string> uid, std::optional<std::uint64_t> pid) {
  resolve(t, e, reason(delay::AwaitForProcess{uid.value_or("")}));
  resolve(t, e, reason(delay::AwaitForProcessByPid{pid.value_or(0)}));
}

// Step 6: a whole wait ran out.
void expire_wait(Delayed& t, const DelayReason& resource, const HeldEvents& held, std::vector<std::string>& names) {
  if (reason_as<delay::AwaitForProcess>(resource) || reason_as<delay::AwaitForProcessByPid>(resource)) {
    t.blacklisted_reasons.insert(Expirable<DelayReason>{resource, types::Validity::infinite()});  // one there stays
    log_at(log::Level::Trace, "Resource '{}' is now blacklisted (no one can wait it)", to_string(resource));
  }
  TriggerReason trigger = TriggerReason::delay_expired(resource);
  for (const auto& [key, item] : held) {
    const DelayedEvent& d = item.value;
    for (const ExpirablePair& pair : d.signatures) {
      const auto& [name, process] = pair.value;
      names.push_back(name);
      if (process) {
        log_at(log::Level::Trace, "Delayed event {} in signature '{}' is expired (resource {}), process", d.event.meta.id,
               name, to_string(resource));
        add_done(t, trigger, name, copy_of(d.event));
      } else {
        log_at(log::Level::Trace, "Delayed event {} in signature '{}' is expired (resource {}), drop", d.event.meta.id, name,
               to_string(resource));
      }
    }
  }
}

// Step 7: the deadlines of single signatures of a held event ran out.
void expire_pairs(Delayed& t, const TriggerReason& trigger, DelayedEvent& d, SystemTime now, std::vector<std::string>& names) {
  for (auto it = d.signatures.begin(); it != d.signatures.end();) {
    if (!it->validity.expired(now)) { ++it; continue; }
    const auto& [name, process] = it->value;
    names.push_back(name);
    if (process) {
      log_at(log::Level::Trace, "Delayed event {} in signature '{}' is expired (resource {}), process", d.event.meta.id, name,
             to_string(trigger.resource));
      types::Duration ttl = it->validity.finite->ttl;
      add_done(t, trigger, name, copy_of(d.event, types::Validity::finite_for(now, ttl)));
    } else {
      log_at(log::Level::Trace, "Delayed event {} in signature '{}' is expired (resource {}), drop", d.event.meta.id, name,
             to_string(trigger.resource));
    }
    it = d.signatures.erase(it);
  }
}

}  // namespace

bool on_event(Delayed& t, const Event& e) {
  switch (e.e.v.index()) {
    case 4: {  // DomainResolved
      resolve(t, e, reason(delay::AwaitForDomainId{signed_of(member(raw<4>(e), "id")).value_or(0)}));
      return true;
    }
    case 10: {  // FileChecked
      const FileChecked& f = payload<10>(e);
      std::string name = types::lower_each_char(f.file.path);
      resolve(t, e, reason(delay::AwaitForFile{name}));
      if (f.info_checked) resolve(t, e, reason(delay::AwaitForFileInfoChecked{name}));
      return true;
    }
    case 16:  // FileContentChecked
      resolve(t, e, reason(delay::AwaitForFileContentChecked{types::lower_each_char(payload<16>(e).path)}));
      return true;
    case 26:  // ProcessCreated
    case 27: {  // ProcessChecked
      const sz::Value& body = e.e.v.index() == 26 ? raw<26>(e) : raw<27>(e);
      const sz::Value* process = member(body, "process");
      const sz::Value empty = sz::Value::object();
      const sz::Value& p = process ? *process : empty;
      release_process(t, e, text_of(member(p, "unique_id")), unsigned_of(member(p, "id")));
      return true;
    }
    case 30: {  // ProcessHandleCreated
      const sz::Value& body = raw<30>(e);
      release_process(t, e, text_of(member(body, "process_unique_id")), unsigned_of(member(body, "process_id")));
      return true;
    }
    case 38: {  // RegValueReceived
      const sz::Value* reg = member(raw<38>(e), "reg");
      const sz::Value empty = sz::Value::object();
      const sz::Value& r = reg ? *reg : empty;
      resolve(t, e, reason(delay::AwaitForRegValue{types::lower_each_char(text_of(member(r, "key")).value_or("")),
                                                   types::lower_each_char(text_of(member(r, "value_name")).value_or(""))}));
      return true;
    }
    case 67:  // DrovelVerdict
      resolve(t, e, reason(delay::AwaitForDrovelVerdict{
                        types::lower_each_char(text_of(member(raw<67>(e), "FilePath")).value_or(""))}));
      return true;
    case 32:  // PcStart
      t.blacklisted_reasons.clear();
      return true;
    default:
      return false;
  }
}

void resolve(Delayed& t, const Event& event, const DelayReason& resource) {
  auto node = t.pending.extract(resource);
  if (!node.empty()) {
    const Expirable<HeldEvents>& wait = node.mapped();
    if (reason_as<delay::AwaitForDomainId>(resource)) {
      if (event.e.v.index() == 4) {
        log_at(log::Level::Error, "Encountered delayed AwaitForDomainId event: {}", wait_text(wait));
      } else {
        log_at(log::Level::Error, "Encountered delayed AwaitForDomainId event, found with: {}, event: {}",
               event.e.variant_name(), wait_text(wait));
      }
    }
    TriggerReason trigger = TriggerReason::resource_found(resource);
    for (const auto& [key, item] : wait.value) {
      const DelayedEvent& d = item.value;
      for (const ExpirablePair& pair : d.signatures) {
        const std::string& name = pair.value.first;
        decrement_counter(t, name);
        log_at(log::Level::Trace, "Found resource {}, which is required by delayed event {} in signature '{}', process event",
               to_string(resource), d.event.meta.id, name);
        add_done(t, trigger, name, copy_of(d.event));
      }
    }
  }
  shrink_all(t);
}

void decrement_counter(Delayed& t, const std::string& name) {
  auto [it, made] = t.pending_counter.try_emplace(name, 0);
  if (made || it->second == 0) return;
  if (--it->second == 0) t.pending_counter.erase(it);
}

void update(Delayed& t, SystemTime now) {
  if (!t.done.empty()) {
    log_at(log::Level::Warn, "Pending Delayed Events is not empty!");
    t.done.clear();
  }
  std::vector<std::string> names;
  for (auto it = t.pending.begin(); it != t.pending.end();) {
    if (it->second.validity.expired(now)) {
      expire_wait(t, it->first, it->second.value, names);
      it = t.pending.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [resource, wait] : t.pending) {
    TriggerReason trigger = TriggerReason::delay_expired(resource);
    HeldEvents& held = wait.value;
    for (auto it = held.begin(); it != held.end();) {
      expire_pairs(t, trigger, it->second.value, now, names);
      if (it->second.value.signatures.empty()) it = held.erase(it);
      else ++it;
    }
  }
  std::erase_if(t.pending, [](const auto& entry) { return entry.second.value.empty(); });
  std::erase_if(t.blacklisted_reasons, [&](const Expirable<DelayReason>& r) { return r.validity.expired(now); });
  for (const std::string& name : names) decrement_counter(t, name);
  shrink_all(t);
}

void flush(Delayed& t, const TriggerReason& reason) {
  if (reason.kind != TriggerReason::Kind::HostShutdown && reason.kind != TriggerReason::Kind::HostLost) return;
  t.done.clear();
  DoneLists all;
  for (const auto& [resource, wait] : t.pending)
    for (const auto& [key, item] : wait.value)
      for (const ExpirablePair& pair : item.value.signatures) all[pair.value.first].push_back(copy_of(item.value.event));
  t.done.emplace(reason, std::move(all));
  if (reason.kind == TriggerReason::Kind::HostShutdown) {
    t.pending.clear();
    t.pending_counter.clear();
  }
}

void forget_signature(Delayed& t, const std::string& name) {
  t.pending_counter.erase(name);
  for (auto& [resource, wait] : t.pending) {
    HeldEvents& held = wait.value;
    for (auto it = held.begin(); it != held.end();) {
      std::erase_if(it->second.value.signatures, [&](const ExpirablePair& p) { return p.value.first == name; });
      if (it->second.value.signatures.empty()) it = held.erase(it);
      else ++it;
    }
  }
  std::erase_if(t.pending, [](const auto& entry) { return entry.second.value.empty(); });
}

Done take_done(Delayed& t) {
  Done out;
  out.swap(t.done);
  return out;
}

}  // namespace zoral::delayed
