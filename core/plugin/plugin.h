// plugin.h — the engine's plugin interfaces (Monitor, Helper, Signature, Scoring, Reporting),
// the per-host table `Plugins<T>` that holds the plugins of one interface in name order, and
// the small values every dispatch shares (trigger reason, live switches, parsed batch).
//
// Plugins see their host through `PluginHost` (plugin_host.h), which the host context
// implements; the platform parts and marks are only declared here, their owners define them
// (core/context, core/marks). The dispatches over these tables are in dispatch.h,
// the batch entry in process.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/events/batch.h"
#include "core/events/events.h"
#include "core/events/trigger_reason.h"
#include "core/marks/mark.h"
#include "core/plugin/exec_stats.h"
#include "core/records/lazy_string.h"
#include "core/records/time.h"
#include "core/serde/value.h"

namespace zoral::context {
struct LinuxHostContextFields;  // the current Linux part (core/context/inner.h)
struct WindowsHostContext;
struct MacosHostContextFields;
}  // namespace zoral::context
namespace zoral::marks {
struct Mark;        // a detection mark, shared by reference count (core/marks)
}  // namespace zoral::marks
namespace zoral::report {
struct ScoringReport;
struct SignatureReport;
struct NewMarkReport;
struct Report;
struct HostRef;  // platform and machine id of the host a new-mark report is about
}  // namespace zoral::report

namespace zoral::plugins {

class PluginHost;  // the host context as plugins see it (plugin_host.h)

using types::Duration;
using types::SystemTime;
using types::events::Batch;
using types::events::Event;

// Why a signature sees an event: one type with the delayed-event table.
using types::events::TriggerReason;

// The run-time switches of the live configuration, read once per batch. A name in a set turns
// the plugin of that name off for the batch; it stays loaded.
struct PluginsLiveConfig {
  std::unordered_set<std::string> disabled_signatures;
  std::unordered_set<std::string> disabled_helpers;
  std::unordered_set<std::string> disabled_adapters;
  std::unordered_set<std::string> disabled_scorings;
};

// A user-rule match reported by the monitor; each becomes one user mark.
struct UserRuleMatch {
  std::string event_id;
  std::string title;
  std::string filter;
  std::int32_t severity = 0;
};

// What a monitor makes of one batch.
struct ParsedBatch {
  std::vector<Event> events;                 // in arrival order
  std::vector<UserRuleMatch> user_rule_events;
  std::optional<SystemTime> batch_time;      // drives the context's periodic upkeep
  AdapterTimes adapter_times;
  std::uint64_t raw_events_count = 0;
};

// Operations every plugin offers first, whatever its interface.
class Plugin {
 public:
  virtual ~Plugin() = default;

  // Key under which the plugin is held, disabled, configured and stored: snake_case.
  virtual std::string_view name() const = 0;
  // Memory held by the object and what it owns on the heap.
  virtual std::size_t deep_size_of() const { return object_size() + heap_size(); }
  virtual std::size_t object_size() const = 0;
  virtual std::size_t heap_size() const { return 0; }
  // Type name, with fields where the type has any.
  virtual std::string debug() const { return std::string(type_name()); }
  virtual std::string_view type_name() const = 0;
  // The plugin's state as stored in the host-context file; null for stateless plugins.
  virtual serde::Value serialize_erased() const { return serde::Value::null(); }
  // Periodic upkeep with the batch time.
  virtual void update(SystemTime /*now*/) {}
  // Replaces the plugin's state with a stored one; the default ignores it.
  virtual Result<void> load_state(serde::Value /*value*/) { return {}; }
  // Takes the plugin's settings section; by default a plugin takes none and says so.
  virtual Result<void> set_settings(const serde::Value& value);
  // JSON Schema of the stored state; none by default.
  virtual std::optional<serde::Value> state_schema() const { return std::nullopt; }
};

class Monitor : public Plugin {
 public:
  // An error means the batch is not this monitor's or cannot be read; the next monitor is tried.
  virtual Result<ParsedBatch> parse_events(PluginHost& context, const Batch& batch, bool flag,
                                           bool measure, const PluginsLiveConfig& live) = 0;
};

class Helper : public Plugin {
 public:
  // Chooses the platform entry by the context's platform; true when the helper did work.
  virtual bool on_event(PluginHost& context, const Event& event);
  virtual bool on_windows_event(PluginHost&, context::WindowsHostContext&, const Event&) { return false; }
  virtual bool on_linux_event(PluginHost&, context::LinuxHostContextFields&, const Event&) { return false; }
  virtual bool on_macos_event(PluginHost&, context::MacosHostContextFields&, const Event&) { return false; }
};

// Set of event kinds a signature wants to see; empty means every kind.
using KindMask = std::vector<bool>;

// Signatures whose marks live 300 seconds, 60 of them active, in every mode.
const std::unordered_set<std::string>& SHORT_TIME_SIGNATURES();

class Signature : public Plugin {
 public:
  // Matches one event and inserts marks; the default hands a Linux context to on_linux_event.
  // The platform entries get the host as well: marks are inserted through it.
  virtual bool on_event(PluginHost& context, const Event& event, const TriggerReason& trigger);
  virtual bool on_windows_event(PluginHost&, context::WindowsHostContext&, const Event&, const TriggerReason&) { return false; }
  virtual bool on_linux_event(PluginHost&, context::LinuxHostContextFields&, const Event&, const TriggerReason&) { return false; }
  virtual bool on_macos_event(PluginHost&, context::MacosHostContextFields&, const Event&, const TriggerReason&) { return false; }
  // Match of a stateless run-time user rule.
  virtual bool on_event_stateless(PluginHost&, const Event&, const TriggerReason&) { return false; }

  // Descriptive data; `marks` are the signature's active marks (may be empty).
  using MarkList = std::vector<std::shared_ptr<const marks::Mark>>;
  virtual std::int32_t severity(const MarkList& /*marks*/) const { return 100; }
  virtual types::LazyString description(const MarkList& marks) const = 0;
  virtual std::vector<std::string> families(const MarkList&) const { return {}; }
  virtual std::vector<std::string> ti_malware_ids() const { return {}; }
  virtual std::vector<std::string> categories() const { return {}; }
  virtual std::vector<std::string> mitre(const MarkList&) const { return {}; }
  // The signature's unique id in hyphenated form; empty when it has none.
  virtual std::string_view uuid() const = 0;
  // Whether the signature counts for scoring with these marks (its active queue, or its user
  // marks): by default when there is at least one. Signatures that need a particular kind of
  // mark to count override it.
  virtual bool is_triggered(const MarkList& marks) const { return !marks.empty(); }

  // Event kinds (numbers of the Events variant) this signature reacts to in on_event; the
  // ordinary pass skips the signature for other kinds. Empty: every kind. Released delayed
  // events and dead-host calls ignore it.
  virtual std::vector<std::size_t> interested_kinds() const { return {}; }

  // Writes the "filtered out" debug line; always true, so a match can return it directly.
  bool log_filtered_out(std::string_view machine_id, const Event& event) const;
  // Lifetime and active lifetime of this signature's new marks.
  Duration mark_ttl() const;
  Duration active_ttl() const;

  // Mark defaults every signature shares (signature_marks.cc; they need core/marks and
  // core/context). `mark` is taken over; a mark that is not stored is dropped.
  static bool is_process_event(const Event& event);
  std::optional<marks::Mark> filter_mark(PluginHost& context, marks::Mark mark, bool reserved_group) const;
  void insert_mark(PluginHost& context, marks::Mark mark, Duration active_ttl, bool reserved_group) const;
  void insert_default_mark(PluginHost& context, marks::Mark mark) const;
  void insert_reserved_group_mark(PluginHost& context, marks::Mark mark) const;
  void insert_user_sigma_mark(PluginHost& context, marks::Mark mark) const;

  // The signature's part of a host report; none when `active` is empty. Sets `is_reported`.
  virtual std::optional<report::SignatureReport> report(const MarkList& active, const MarkList& history) const;
  // Reports the marks of `marks` whose `new` flag is set and clears it.
  virtual std::vector<report::NewMarkReport> new_mark_reports(const MarkList& marks,
                                                              const report::HostRef& host) const;
};

struct SignatureTable;

class Scoring : public Plugin {
 public:
  // Weighs the host: its own signature table first, then those of the user rule modules that
  // apply to it. None when the plugin has nothing to say.
  virtual std::optional<report::ScoringReport> score(const PluginHost& context,
                                                     const std::vector<const SignatureTable*>& tables) = 0;
};

class Reporting : public Plugin {
 public:
  virtual Result<void> on_report(const report::Report& report) = 0;
};

// All plugins of one interface in one host context, in byte-wise order of their names.
template <class T>
class Plugins {
 public:
  using Map = std::map<std::string, std::unique_ptr<T>, std::less<>>;

  // Registers under the plugin's own name; false (and the plugin dropped) when taken.
  bool add(std::unique_ptr<T> plugin) {
    std::string key(plugin->name());
    return map_.emplace(std::move(key), std::move(plugin)).second;
  }
  T* find(std::string_view name) const {
    auto it = map_.find(name);
    return it == map_.end() ? nullptr : it->second.get();
  }
  std::unique_ptr<T> remove(std::string_view name) {
    auto it = map_.find(name);
    if (it == map_.end()) return nullptr;
    auto owned = std::move(it->second);
    map_.erase(it);
    return owned;
  }
  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }

  // Hands each plugin, in name order, the state stored under its name (the map is consumed).
  // A null state and a missing one leave the plugin fresh; a refusal is logged and the plugin
  // keeps its fresh state; states of names the table does not have are dropped silently.
  void load_states(std::map<std::string, serde::Value> stored);

 private:
  Map map_;
};

// The signature table keeps, beside the plugins, the index of which signatures see which event
// kind, so the ordinary pass touches only the interested ones.
struct SignatureTable : Plugins<Signature> {
  // Signatures (in name order) to run for an event of the kind; built lazily, dropped on change.
  const std::vector<Signature*>& for_kind(std::size_t kind) const;
  bool add(std::unique_ptr<Signature> plugin);
  std::unique_ptr<Signature> remove(std::string_view name);

 private:
  void build_index() const;
  mutable std::vector<std::vector<Signature*>> by_kind_;
};

// Process-wide sandbox flag: set once at start, read by the mark-lifetime rules.
void set_drovel_mode(bool enabled);
bool drovel_mode_enabled();

}  // namespace zoral::plugins
