// stub_host.h — for tests: a PluginHost with its own plugin tables, an identity a test can set
// and read, and a real marks table behind every marks lookup. Everything else answers as a
// host that keeps nothing, so a test overrides only what it looks at.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/marks/marks.h"
#include "core/plugin/plugin_host.h"

namespace zoral::plugins::testing {

class StubHost : public PluginHost {
 public:
  explicit StubHost(Platform p = Platform::Linux) : platform_(p) {}

  // What tests set and read directly.
  std::string mid = "m1";
  std::string cert = "cert";
  marks::Marks table;  // the host's marks: active, history, user and user-Sigma marks

  void set_platform(Platform p) { platform_ = p; }
  Platform platform() const override { return platform_; }
  std::string_view machine_id() const override { return mid; }
  std::string_view cert_name() const override { return cert; }
  void set_identity(std::string_view machine_id, std::string_view cert_name) override {
    mid = machine_id;
    cert = cert_name;
  }
  void set_hostname(std::string_view) override {}
  void set_created_at_if_absent(SystemTime) override {}

  Plugins<Monitor>& monitors() override { return monitors_; }
  Plugins<Helper>& helpers() override { return helpers_; }
  SignatureTable& signatures() override { return signatures_; }
  Plugins<Scoring>& scoring() override { return scoring_; }
  Plugins<Reporting>& reporting() override { return reporting_; }
  void update_platform(SystemTime) override {}

  void insert_user_mark(const UserRuleMatch&) override {}
  // The lookups read whatever table marks() gives, so a host that keeps its marks elsewhere
  // overrides marks_table() and marks() alone.
  Signature::MarkList active_marks(std::string_view name) const override {
    return marks() ? list(marks()->active, name) : Signature::MarkList{};
  }
  Signature::MarkList history_marks(std::string_view name) const override {
    return marks() ? list(marks()->history, name) : Signature::MarkList{};
  }
  Signature::MarkList user_sigma_marks(std::string_view name) const override {
    return marks() ? list(marks()->user_sigma_marks, name) : Signature::MarkList{};
  }
  // Active marks, else user-Sigma marks, as the marks table's own lookup answers.
  Signature::MarkList current_marks(std::string_view name) const override {
    Signature::MarkList out;
    if (const auto* q = marks() ? marks()->get(std::string(name)) : nullptr)
      for (const auto& e : *q) out.push_back(e.value);
    return out;
  }
  void age_reported_marks(SystemTime, const std::unordered_set<std::uint64_t>&,
                          const std::unordered_set<std::string>&) override {}
  void clear_user_sigma_marks() override {}
  marks::Marks* marks_table() override { return &table; }
  const marks::Marks* marks() const override { return &table; }

  ReleasedEvents take_released_events() override { return {}; }
  void drop_delayed_of(std::string_view) override {}
  void release_all_delayed(const TriggerReason&) override {}
  std::vector<types::SolvaneFileVerdictReport> take_file_verdicts() override { return {}; }
  std::vector<serde::Value> take_pending_requests() override { return {}; }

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

}  // namespace zoral::plugins::testing
