// plugin_host_impl.h — the engine's host context as the plugin framework sees it: its platform
// parts, identity, five plugin tables, marks, delayed events, file verdicts and requests, the
// lookups the mark defaults make, and the copies the report builder reads; and the report
// builder over those copies. Both are made per use, over a context the caller holds locked.
#pragma once

#include "core/context/host_context.h"
#include "core/plugin/plugin_host.h"
#include "core/plugin/process.h"

namespace zoral::context {

class ContextPluginHost final : public plugins::PluginHost {
 public:
  explicit ContextPluginHost(HostContext& context) : c_(context) {}
  HostContext& context() { return c_; }

  plugins::Platform platform() const override;
  LinuxHostContextFields* linux_part() override { return c_.generic().linux_part(); }
  WindowsHostContext* windows_part() override;
  MacosHostContextFields* macos_part() override { return c_.generic().macos_part(); }

  std::string_view machine_id() const override { return c_.generic().get_machine_id(); }
  std::string_view cert_name() const override { return c_.generic().get_cert_name(); }
  void set_identity(std::string_view machine_id, std::string_view cert_name) override;
  void set_hostname(std::string_view hostname) override { c_.generic().set_hostname(std::string(hostname)); }
  void set_created_at_if_absent(SystemTime t) override;

  plugins::Plugins<plugins::Monitor>& monitors() override { return c_.plugins.monitors; }
  plugins::Plugins<plugins::Helper>& helpers() override { return c_.plugins.helpers; }
  plugins::SignatureTable& signatures() override { return c_.plugins.signatures; }
  plugins::Plugins<plugins::Scoring>& scoring() override { return c_.plugins.scoring; }
  plugins::Plugins<plugins::Reporting>& reporting() override { return c_.plugins.reporting; }

  void update_platform(SystemTime now) override { c_.generic().update(now); }

  void insert_user_mark(const plugins::UserRuleMatch& match) override;
  plugins::Signature::MarkList active_marks(std::string_view signature) const override;
  plugins::Signature::MarkList history_marks(std::string_view signature) const override;
  plugins::Signature::MarkList user_sigma_marks(std::string_view signature) const override;
  plugins::Signature::MarkList current_marks(std::string_view signature) const override;
  void age_reported_marks(SystemTime now, const std::unordered_set<std::uint64_t>& alerted_groups,
                          const std::unordered_set<std::string>& used_processes) override;
  void clear_user_sigma_marks() override;

  plugins::ReleasedEvents take_released_events() override;
  void drop_delayed_of(std::string_view signature) override;
  void release_all_delayed(const plugins::TriggerReason& reason) override;

  std::vector<types::SolvaneFileVerdictReport> take_file_verdicts() override;
  std::vector<serde::Value> take_pending_requests() override;

  marks::Marks* marks_table() override;
  std::optional<marks::GenericProcess> process_of_event(const plugins::Event& event) const override;
  std::optional<std::uint64_t> group_of_process(std::string_view unique_id) const override;
  SystemTime host_time() const override;
  std::vector<marks::MarkInfo> default_mark_info(const marks::Mark& mark) const override;
  std::optional<report::HostSnapshot> report_snapshot() const override;

 private:
  const marks::Marks* marks() const;
  delayed::Delayed* delayed_table();

  HostContext& c_;
};

// `Report::new` over the host's snapshot; a host without one (a Windows part still held in
// its stored form) is reported with its identity alone.
class ContextReportBuilder final : public plugins::ReportBuilder {
 public:
  report::Report build(const plugins::PluginHost& host, std::vector<report::ScoringReport> scores,
                       std::vector<report::SignatureReport> signatures,
                       std::vector<std::uint64_t> alerted_groups) const override;
};

}  // namespace zoral::context
