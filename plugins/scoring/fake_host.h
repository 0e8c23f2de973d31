// fake_host.h — a host for the scoring tests: a platform of choice over a real marks table,
// with the marks lookups the engine's host context answers.
#pragma once

#include <memory>
#include <string>

#include "core/marks/marks.h"
#include "core/plugin/plugin_host.h"
#include "core/report/report.h"

namespace zoral::plugins::scoring::testing {

class FakeHost : public PluginHost {
 public:
  explicit FakeHost(Platform platform = Platform::Linux) : platform_(platform) {}
  marks::Marks table;

  Platform platform() const override { return platform_; }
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
  Signature::MarkList active_marks(std::string_view name) const override { return list(table.active, name); }
  Signature::MarkList history_marks(std::string_view name) const override { return list(table.history, name); }
  Signature::MarkList user_sigma_marks(std::string_view name) const override {
    return list(table.user_sigma_marks, name);
  }
  Signature::MarkList current_marks(std::string_view name) const override {
    Signature::MarkList out;
    if (const auto* q = table.get(std::string(name)))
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
  marks::Marks* marks_table() override { return &table; }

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

// A signature of a given name whose severity is a fixed number.
class FixedSignature : public Signature {
 public:
  FixedSignature(std::string name, std::int32_t severity) : name_(std::move(name)), severity_(severity) {}
  std::string_view name() const override { return name_; }
  std::string_view type_name() const override { return "FixedSignature"; }
  std::size_t object_size() const override { return sizeof(*this); }
  types::LazyString description(const MarkList&) const override { return types::LazyString::new_("d"); }
  std::int32_t severity(const MarkList&) const override { return severity_; }
  std::string_view uuid() const override { return ""; }

 private:
  std::string name_;
  std::int32_t severity_;
};

// A mark of its own event id, so queued marks stay distinct.
inline marks::Mark mark_of(const std::string& id) {
  types::events::Event e;
  e.meta.id = id;
  e.meta.time = SystemTime{1'000, 0};
  return marks::Mark::new_(e);
}

}  // namespace zoral::plugins::scoring::testing
