#include "core/plugin/solvane_forwarders.h"

namespace zoral::plugins {

std::vector<types::SolvaneFile> solvane_get_all_files(PluginHost& host, std::optional<SystemTime> now) {
  return host.solvane_all_files(now);
}

std::optional<types::Expirable<types::SolvaneFile>> solvane_get_file(PluginHost& host, std::string_view path,
                                                                     std::string_view hash,
                                                                     std::optional<SystemTime> now) {
  return host.solvane_waiting_file(types::PathKey::from_path(path, hash), now);
}

std::optional<types::SolvaneFileVerdictReport> solvane_get_file_verdict(const PluginHost& host, std::string_view path,
                                                                        std::string_view hash) {
  return host.solvane_file_verdict(types::PathKey::from_path(path, hash));
}

void solvane_set_file_verdict(PluginHost& host, std::string_view path, std::string_view hash,
                              types::SolvaneFileVerdict verdict) {
  types::SolvaneFileVerdictReport record;
  record.path = std::string(path);
  record.sha1 = std::string(hash);
  record.verdict = verdict;  // no machine id: the batch's hand-over stamps it
  host.store_solvane_file_verdict(types::PathKey::from_path(path, hash), std::move(record));
}

}  // namespace zoral::plugins
