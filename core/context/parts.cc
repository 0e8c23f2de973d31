#include "core/context/parts.h"

#include "core/logging/log.h"
#include "core/serde/enums_impl.h"
#include "core/serde/versioned_impl.h"

namespace zoral::context {

namespace {
template <class M, class Pred>
void erase_if_map(M& m, Pred pred) {
  for (auto it = m.begin(); it != m.end();) it = pred(*it) ? m.erase(it) : std::next(it);
}
Duration seconds(std::uint64_t s) { return Duration{s, 0}; }
}  // namespace

void Domains::add(std::string_view address, std::string_view name, bool resolved, SystemTime event_time) {
  if (resolved) {
    Validity v = Validity::finite_for(event_time, seconds(86400));
    domains[std::string(name)] = Expirable<std::optional<std::string>>{std::string(address), v};
    addresses[std::string(address)].insert(Expirable<std::string>{std::string(name), v});  // a known name keeps its entry
  } else {
    domains[std::string(name)] =
        Expirable<std::optional<std::string>>{std::nullopt, Validity::finite_for(event_time, seconds(300))};
  }
}

void Domains::update(SystemTime now) {
  for (auto& [address, names] : addresses) std::erase_if(names, [&](const auto& e) { return e.validity.expired(now); });
  erase_if_map(addresses, [](const auto& kv) { return kv.second.empty(); });
  erase_if_map(domains, [&](const auto& kv) { return kv.second.validity.expired(now); });
}

std::optional<std::string> Solvane::add_file(const SolvaneFile& file, std::optional<SystemTime> event_time,
                                             std::optional<Duration> ttl) {
  if (ttl && !event_time) return "if `ttl` is specified, `event_time` must be specified too";
  Validity v = ttl ? Validity::finite_for(*event_time, *ttl) : Validity::infinite();
  files.insert_or_assign(types::PathKey::from_path(file.path, file.hash.sha1), Expirable<SolvaneFile>{file, v});
  return std::nullopt;
}

void log_expired_files(const decltype(Solvane::files)& files, SystemTime now) {
  if (!log::enabled(log::Level::Info)) return;
  for (const auto& [key, entry] : files) {
    if (!entry.validity.expired(now)) continue;
    log::event(log::Level::Info, fmt::format("Solvane file {} did not receive verdict from ZORAL", entry.value.path), {},
               std::source_location::current(), "zoral::context::inner::solvane");
  }
}

void Solvane::update(SystemTime now) {
  log_expired_files(files, now);
  erase_if_map(files, [&](const auto& kv) { return kv.second.validity.expired(now); });
}

std::vector<SolvaneFile> Solvane::get_all_files(std::optional<SystemTime> now) {
  update_files(now);
  std::vector<SolvaneFile> out;
  out.reserve(files.size());
  for (const auto& [key, entry] : files) out.push_back(entry.value);
  return out;
}

std::vector<SolvaneFileVerdictReport> Solvane::take_verdicts() {
  std::vector<SolvaneFileVerdictReport> out;
  out.reserve(file_verdicts.size());
  for (const auto& [key, report] : file_verdicts) out.push_back(report);
  if (!file_verdicts.empty()) erase_if_map(files, [&](const auto& kv) { return file_verdicts.count(kv.first) > 0; });
  file_verdicts.clear();
  return out;
}

ExpirableSet<OutgoingRequest> Requests::take_pending() {
  ExpirableSet<OutgoingRequest> taken;
  taken.swap(pending);
  for (const auto& e : taken) requested.insert(e);
  return taken;
}

void Requests::update(SystemTime) {
  pending.clear();
  SystemTime wall = SystemTime::now();
  std::erase_if(requested, [&](const auto& e) { return e.validity.expired(wall); });
}

}  // namespace zoral::context

namespace zoral::serde {
template struct Codec<context::Info>;
template struct Codec<context::Domains>;
template struct Codec<context::SolvaneFile>;
template struct Codec<types::Expirable<context::SolvaneFile>>;
template struct Codec<context::SolvaneFileVerdictReport>;
template struct Codec<context::Solvane>;
template struct Codec<context::GetFileInfoCmdRequest>;
template struct Codec<context::GetFileContentCmdRequest>;
template struct Codec<context::GetRegValueCmdRequest>;
template struct Codec<context::GetDrovelVerdictRequest>;
template struct Codec<context::GetProcessInfoByPidRequest>;
template struct Codec<context::GetProcessInfoByUidRequest>;
template struct Codec<context::TerminateProcessByUniqueId>;
template struct Codec<context::TerminateProcessByImageFileHash>;
template struct Codec<context::TerminateProcessTreeByUniqueId>;
template struct Codec<context::OutgoingRequest>;
template struct Codec<types::Expirable<context::OutgoingRequest>>;
template struct Codec<context::RequestsV1>;
template struct Codec<context::Requests>;
template struct Codec<context::RequestsEnum>;
}  // namespace zoral::serde
