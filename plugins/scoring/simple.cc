// `Simple`: the host's score is three fifths of the sum of every counted signature's severity,
// and the verdict says whether it exceeds the configured threshold.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/report/report.h"
#include "plugins/scoring/frame.h"
#include "plugins/scoring/scoring.h"
#include "plugins/scoring/settings.h"

namespace zoral::plugins::scoring {
namespace {

constexpr std::string_view kTarget = "simple_lin";

class Simple final : public Scoring {
 public:
  std::string_view name() const override { return "simple"; }
  std::string_view type_name() const override { return "Simple"; }
  std::size_t object_size() const override { return sizeof(*this); }

  Result<void> set_settings(const serde::Value& value) override {
    auto threshold = read_threshold(value, true);
    if (!threshold) return std::move(threshold).error();
    set_simple_threshold(**threshold);
    return {};
  }

  std::optional<report::ScoringReport> score(const PluginHost& host,
                                             const std::vector<const SignatureTable*>& tables) override {
    if (!is_linux_host(host, kTarget)) return std::nullopt;
    auto report = report::ScoringReport::new_("simple");
    // Summed wide and clamped, so an absurd total saturates instead of wrapping.
    std::int64_t sum = 0;
    bool any_positive = false;
    for (const SignatureTable* table : tables) {
      if (table == nullptr) continue;
      for (const auto& [name, signature] : *table) {
        const Signature::MarkList marks = host.current_marks(name);
        if (marks.empty()) continue;  // no queue: the value is 0
        const std::int32_t value = signature_value(*signature, marks);
        any_positive = any_positive || value > 0;
        sum += value;
      }
    }
    if (any_positive) {
      const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(
          sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
      // Single-precision steps in this order; the published scores depend on the rounding.
      float score = static_cast<float>(clamped);
      score = score * 3.0F;
      score = score / 5.0F;
      report.score = score;
    }
    report.verdict = report.score > simple_threshold();
    return report;
  }
};

}  // namespace

std::unique_ptr<Scoring> make_simple() { return std::make_unique<Simple>(); }

}  // namespace zoral::plugins::scoring
