// plugin_host.h — the host context as the plugin framework sees it: its platform parts, its
// identity, its five plugin tables, and the few operations on its marks, delayed events,
// file verdicts and requests that a batch needs. The engine's host context (core/context)
// implements it; tests implement it with recording fakes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/marks/marks.h"
#include "core/plugin/plugin.h"
#include "core/records/expirable.h"
#include "core/records/path_key.h"
#include "core/report/build.h"
#include "core/serde/value.h"
#include "core/shared/solvane.h"

namespace zoral::plugins {

enum class Platform : std::uint8_t { Windows = 0, Linux = 1, Macos = 2 };

// Held events whose wait has ended, in table order: under each reason, signature name to events.
struct ReleasedEvents {
  struct Entry {
    TriggerReason reason;
    std::vector<std::pair<std::string, std::vector<Event>>> by_signature;
  };
  std::vector<Entry> entries;
  bool empty() const { return entries.empty(); }
};

class PluginHost {
 public:
  virtual ~PluginHost() = default;

  // Platform and its part; exactly the part of the host's platform is non-null.
  virtual Platform platform() const = 0;
  virtual context::LinuxHostContextFields* linux_part() { return nullptr; }
  virtual context::WindowsHostContext* windows_part() { return nullptr; }
  virtual context::MacosHostContextFields* macos_part() { return nullptr; }

  // Identity, kept in the platform part's information record.
  virtual std::string_view machine_id() const = 0;
  virtual std::string_view cert_name() const = 0;
  virtual void set_identity(std::string_view machine_id, std::string_view cert_name) = 0;
  virtual void set_hostname(std::string_view hostname) = 0;
  virtual void set_created_at_if_absent(SystemTime t) = 0;

  // The five plugin tables.
  virtual Plugins<Monitor>& monitors() = 0;
  virtual Plugins<Helper>& helpers() = 0;
  virtual SignatureTable& signatures() = 0;
  virtual Plugins<Scoring>& scoring() = 0;
  virtual Plugins<Reporting>& reporting() = 0;

  // Periodic expiry of the platform part (not of the plugins).
  virtual void update_platform(SystemTime now) = 0;

  // Marks: one user mark per user-rule match (at most 500 kept).
  virtual void insert_user_mark(const UserRuleMatch& match) = 0;
  // A signature's marks: active, history, user-Sigma, and `Marks::get` (active, else user-Sigma).
  virtual Signature::MarkList active_marks(std::string_view signature) const = 0;
  virtual Signature::MarkList history_marks(std::string_view signature) const = 0;
  virtual Signature::MarkList user_sigma_marks(std::string_view signature) const = 0;
  virtual Signature::MarkList current_marks(std::string_view signature) const = 0;
  // After a host report outside test mode: (Windows: evict interesting marks,) move active
  // marks to history, drop the user marks, shrink.
  virtual void age_reported_marks(SystemTime now, const std::unordered_set<std::uint64_t>& alerted_groups,
                                  const std::unordered_set<std::string>& used_processes) = 0;
  virtual void clear_user_sigma_marks() = 0;

  // Delayed events: the released table taken whole; dropping a missing signature's waiting
  // events; releasing everything still waiting under a dead-host reason.
  virtual ReleasedEvents take_released_events() = 0;
  virtual void drop_delayed_of(std::string_view signature) = 0;
  virtual void release_all_delayed(const TriggerReason& reason) = 0;

  // The verdicts received (table order); the matching waiting files and the verdicts removed.
  virtual std::vector<types::SolvaneFileVerdictReport> take_file_verdicts() = 0;
  // Pending requests for the agent, in their JSON form.
  virtual std::vector<serde::Value> take_pending_requests() = 0;

  // What the signatures' mark defaults read and write. The defaults answer as a host with no
  // tables would: nothing found, marks not stored.
  virtual marks::Marks* marks_table() { return nullptr; }
  // The same table for reading only, for plugins that weigh marks without changing them.
  virtual const marks::Marks* marks() const { return nullptr; }
  // A copy of the event's process from the process table.
  virtual std::optional<marks::GenericProcess> process_of_event(const Event&) const { return std::nullopt; }
  // The process's group (Linux and macOS groups; Windows new groups).
  virtual std::optional<std::uint64_t> group_of_process(std::string_view /*unique_id*/) const { return std::nullopt; }
  // Windows: whether the process belongs to one of the maker's own groups.
  virtual bool in_own_software_group(std::string_view /*unique_id*/) const { return false; }
  // Windows: whether the group is among the interesting ones.
  virtual bool is_interesting_group(std::uint64_t /*group*/) const { return false; }
  // The host's clock as the agent last reported it.
  virtual SystemTime host_time() const { return SystemTime::now(); }
  // The information entries the context derives for a mark's event.
  virtual std::vector<marks::MarkInfo> default_mark_info(const marks::Mark&) const { return {}; }
  // The host as the report builder sees it: copies of what the report shows.
  virtual std::optional<report::HostSnapshot> report_snapshot() const { return std::nullopt; }

  // The file-verdict cache (`Solvane`) of the host's platform part. The defaults answer as a
  // host without the cache: nothing waiting, no verdicts, a stored verdict dropped.
  // With a time, first logs and removes the waiting files whose wait ran out (`get_all_files`);
  // then copies of all waiting files.
  virtual std::vector<types::SolvaneFile> solvane_all_files(std::optional<SystemTime> /*now*/) { return {}; }
  // With a time, first logs and removes the expired waiting files (`update_files`); then a copy
  // of the waiting entry under the key, with its validity.
  virtual std::optional<types::Expirable<types::SolvaneFile>> solvane_waiting_file(const types::PathKey& /*key*/,
                                                                                   std::optional<SystemTime> /*now*/) {
    return std::nullopt;
  }
  // A copy of the verdict record under the key; nothing expires.
  virtual std::optional<types::SolvaneFileVerdictReport> solvane_file_verdict(const types::PathKey& /*key*/) const {
    return std::nullopt;
  }
  // Stores the record under the key in `file_verdicts`, replacing one under an equal key.
  virtual void store_solvane_file_verdict(types::PathKey /*key*/, types::SolvaneFileVerdictReport /*record*/) {}

  // Windows: when the process groups carry `is_qor_group_added` true, sets it to absent and
  // answers true; otherwise changes nothing and answers false (always false on other hosts).
  virtual bool take_qor_group_added() { return false; }
};

}  // namespace zoral::plugins
