// `UserSigma`: the host's score is the largest severity among the user Sigma rules that have
// marks, with the processes those marks concern; its report leads to a report of its own.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <variant>

#include "core/report/report.h"
#include "plugins/scoring/frame.h"
#include "plugins/scoring/scoring.h"
#include "plugins/scoring/settings.h"

namespace zoral::plugins::scoring {
namespace {

constexpr std::string_view kTarget = "user_sigma_lin";
constexpr std::size_t kLinuxProcess = 1;  // index of the Linux record in a mark's process

const Signature* find_signature(const std::vector<const SignatureTable*>& tables, std::string_view name) {
  for (const SignatureTable* table : tables) {
    if (table == nullptr) continue;
    if (const Signature* s = table->find(name)) return s;
  }
  return nullptr;
}

class UserSigma final : public Scoring {
 public:
  std::string_view name() const override { return "user_sigma"; }
  std::string_view type_name() const override { return "UserSigma"; }
  std::size_t object_size() const override { return sizeof(*this); }

  Result<void> set_settings(const serde::Value& value) override {
    auto threshold = read_threshold(value, false);
    if (!threshold) return std::move(threshold).error();
    set_user_sigma_threshold(threshold->value_or(kUserSigmaDefaultThreshold));
    return {};
  }

  std::optional<report::ScoringReport> score(const PluginHost& host,
                                             const std::vector<const SignatureTable*>& tables) override {
    if (!is_linux_host(host, kTarget)) return std::nullopt;
    auto report = report::ScoringReport::new_("user_sigma");
    report.is_user_sigma = true;
    std::set<std::string> used;
    std::optional<std::int32_t> best;
    if (const marks::Marks* table = host.marks()) {
      for (const auto& [rule, queue] : table->user_sigma_marks) {
        std::int32_t value = 0;
        if (const Signature* signature = find_signature(tables, rule)) {
          Signature::MarkList marks;
          marks.reserve(queue.size());
          for (const auto& entry : queue) marks.push_back(entry.value);
          if (signature->is_triggered(marks)) {
            for (const auto& mark : marks) {
              if (mark && mark->process && mark->process->v.index() == kLinuxProcess)
                used.insert(std::get<kLinuxProcess>(mark->process->v).value.unique_id);
            }
            value = signature->severity(marks);
          }
        }
        best = best ? std::max(*best, value) : value;
      }
    }
    report.score = best ? static_cast<float>(*best) : 0.0F;
    report.verdict = report.score >= user_sigma_threshold().value_or(kUserSigmaDefaultThreshold);
    report.used_processes = std::move(used);
    return report;
  }
};

}  // namespace

std::unique_ptr<Scoring> make_user_sigma() { return std::make_unique<UserSigma>(); }

}  // namespace zoral::plugins::scoring
