// fake_host.h — a host for the signature tests: a real Linux context part (process table,
// groups, marks) behind the plugin interface, with the lookups the engine's host context
// answers for mark insertion. Another platform gives no Linux part.
#pragma once

#include "core/context/inner.h"
#include "core/plugin/plugin_host.h"
#include "core/report/report.h"

namespace zoral::plugins::signatures::testing {

class FakeHost : public PluginHost {
 public:
  explicit FakeHost(Platform platform = Platform::Linux) : platform_(platform) {}
  context::LinuxHostContextFields fields;

  // Applies an event to the process table and groups, as the host's upkeep does before the
  // signatures see it.
  void upkeep(const Event& event) {
    fields.groups.on_linux_event(event);
    fields.connections.on_linux_event(event, fields.processes, fields.groups);
    fields.processes.on_linux_event(event);
  }

  Platform platform() const override { return platform_; }
  context::LinuxHostContextFields* linux_part() override {
    return platform_ == Platform::Linux ? &fields : nullptr;
  }
  std::string_view machine_id() const override { return "m1"; }
  std::string_view cert_name() const override { return "cert"; }
  void set_identity(std::string_view, std::string_view) override {}
  void set_hostname(std::string_view) override {}
  void set_created_at_if_absent(SystemTime) override {}
  Plugins<Monitor>& monitors() override { return monitors_; }
  Plugins<Helper>& helpers() override { return helpers_; }
  SignatureTable& signatures() override { return signatures_; }
  Plugins<Scoring>& scoring() override { return scoring_; }
  Plugins<Reporting>& reporting() override { return reporting_; }
  void update_platform(SystemTime) override {}
  void insert_user_mark(const UserRuleMatch&) override {}
  Signature::MarkList active_marks(std::string_view name) const override { return list(fields.marks.active, name); }
  Signature::MarkList history_marks(std::string_view name) const override { return list(fields.marks.history, name); }
  Signature::MarkList user_sigma_marks(std::string_view name) const override {
    return list(fields.marks.user_sigma_marks, name);
  }
  Signature::MarkList current_marks(std::string_view name) const override {
    Signature::MarkList out;
    if (const auto* q = fields.marks.get(std::string(name)))
      for (const auto& e : *q) out.push_back(e.value);
    return out;
  }
  void age_reported_marks(SystemTime, const std::unordered_set<std::uint64_t>&,
                          const std::unordered_set<std::string>&) override {}
  void clear_user_sigma_marks() override {}
  ReleasedEvents take_released_events() override { return {}; }
  void drop_delayed_of(std::string_view) override {}
  void release_all_delayed(const TriggerReason&) override {}
  std::vector<types::SolvaneFileVerdictReport> take_file_verdicts() override { return {}; }
  std::vector<serde::Value> take_pending_requests() override { return {}; }
  marks::Marks* marks_table() override { return platform_ == Platform::Linux ? &fields.marks : nullptr; }
  std::optional<marks::GenericProcess> process_of_event(const Event& event) const override {
    if (const auto* p = fields.processes.find_by_event(event)) return marks::linux_process(*p);
    return std::nullopt;
  }
  std::optional<std::uint64_t> group_of_process(std::string_view uid) const override {
    return fields.groups.get_group_id_by_process(uid);
  }
  SystemTime host_time() const override { return SystemTime{1234, 0}; }

 private:
  static Signature::MarkList list(const marks::ByName& by_name, std::string_view name) {
    Signature::MarkList out;
    if (auto it = by_name.find(std::string(name)); it != by_name.end())
      for (const auto& e : it->second) out.push_back(e.value);
    return out;
  }
  Platform platform_;
  Plugins<Monitor> monitors_;
  Plugins<Helper> helpers_;
  SignatureTable signatures_;
  Plugins<Scoring> scoring_;
  Plugins<Reporting> reporting_;
};

}  // namespace zoral::plugins::signatures::testing
