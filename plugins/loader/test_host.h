// test_host.h — a host context for loader tests: the five plugin tables and nothing else.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/plugin/plugin_host.h"

namespace zoral::plugins::testing {

class TablesOnlyHost final : public PluginHost {
 public:
  Platform platform() const override { return Platform::Linux; }
  std::string_view machine_id() const override { return "machine"; }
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
  Signature::MarkList active_marks(std::string_view) const override { return {}; }
  Signature::MarkList history_marks(std::string_view) const override { return {}; }
  Signature::MarkList user_sigma_marks(std::string_view) const override { return {}; }
  Signature::MarkList current_marks(std::string_view) const override { return {}; }
  void age_reported_marks(SystemTime, const std::unordered_set<std::uint64_t>&,
                          const std::unordered_set<std::string>&) override {}
  void clear_user_sigma_marks() override {}
  ReleasedEvents take_released_events() override { return {}; }
  void drop_delayed_of(std::string_view) override {}
  void release_all_delayed(const TriggerReason&) override {}
  std::vector<types::SolvaneFileVerdictReport> take_file_verdicts() override { return {}; }
  std::vector<serde::Value> take_pending_requests() override { return {}; }

 private:
  Plugins<Monitor> monitors_;
  Plugins<Helper> helpers_;
  SignatureTable signatures_;
  Plugins<Scoring> scoring_;
  Plugins<Reporting> reporting_;
};

}  // namespace zoral::plugins::testing
