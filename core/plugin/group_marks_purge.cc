#include "core/plugin/group_marks_purge.h"

#include <algorithm>

#include "core/logging/log.h"

namespace zoral::plugins {
namespace {

// A host verdict, or a user-Sigma verdict; `consider` plays no part here.
bool reached_verdict(const std::vector<report::ScoringReport>& scores) {
  return std::any_of(scores.begin(), scores.end(), [](const report::ScoringReport& s) {
    return (s.verdict && !s.is_user_sigma) || s.user_verdict.value_or(false);
  });
}

}  // namespace

bool purge_group_marks(PluginHost& host, const std::vector<report::ScoringReport>& scores) {
  if (host.platform() != Platform::Windows || !reached_verdict(scores)) return false;
  if (!host.take_qor_group_added()) return false;
  if (log::enabled(log::Level::Info))
    log::event(log::Level::Info, "Qor GROUP and score verdict has been detected.", {}, std::source_location::current(),
               "zoral::process");
  marks::Marks* table = host.marks_table();
  if (table == nullptr) return true;
  auto in_own_group = [&](const marks::SharedEntry& e) {
    const auto& process = e.value->process;
    if (!process || !marks::is_windows(*process)) return false;
    const std::string* uid = marks::windows_unique_id(*process);
    return uid != nullptr && host.in_own_software_group(*uid);
  };
  for (auto& [name, collection] : table->active) collection.take_if(in_own_group);
  return true;
}

}  // namespace zoral::plugins
