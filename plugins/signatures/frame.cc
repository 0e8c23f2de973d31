#include "plugins/signatures/frame.h"

#include <algorithm>
#include <limits>

#include "core/context/inner.h"
#include "core/marks/mark.h"

namespace zoral::plugins::signatures {

std::int32_t severity_sum(const Signature::MarkList& marks) {
  // Summed wide: a sum beyond 32 bits saturates instead of wrapping.
  std::int64_t sum = 0;
  for (const auto& m : marks)
    if (m) sum += m->severity.value_or(0);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t severity_max(const Signature::MarkList& marks) {
  std::optional<std::int32_t> best;
  for (const auto& m : marks) {
    if (!m) continue;
    const std::int32_t v = m->severity.value_or(0);
    best = best ? std::max(*best, v) : v;
  }
  return best.value_or(0);
}

context::LinuxHostContextFields* linux_context(PluginHost& host) {
  return host.platform() == Platform::Linux ? host.linux_part() : nullptr;
}

const pb::Event* agent_event(const Event& event) {
  const auto* proto = std::get_if<types::events::kProtoKind>(&event.e.v);
  return proto ? proto->event : nullptr;
}

marks::Mark make_mark(const Event& event, std::optional<std::string_view> description,
                      std::optional<std::int32_t> score) {
  marks::Mark mark = marks::Mark::new_(event);
  if (description) mark = marks::Mark::set_description(std::move(mark), types::LazyString::new_(std::string(*description)));
  if (score) mark.severity = *score;
  return mark;
}

HandWrittenBase::HandWrittenBase(std::string_view name, SeverityKind kind)
    : name_(name), kind_(kind), identity_(catalogue::find_builtin_signature(name)) {}

std::int32_t HandWrittenBase::severity(const MarkList& marks) const {
  if (identity_ && identity_->severity) return *identity_->severity;
  switch (kind_) {
    case SeverityKind::Sum: return severity_sum(marks);
    case SeverityKind::Max: return severity_max(marks);
    case SeverityKind::Fixed: break;
  }
  return 0;
}

types::LazyString HandWrittenBase::description(const MarkList&) const {
  return types::LazyString::new_(std::string(description_text()));
}

std::vector<std::string> HandWrittenBase::mitre(const MarkList&) const {
  std::vector<std::string> out;
  if (identity_) out.assign(identity_->mitre.begin(), identity_->mitre.end());
  return out;
}

std::string_view HandWrittenBase::uuid() const { return identity_ ? identity_->uuid : std::string_view(); }

std::string_view HandWrittenBase::description_text() const {
  return identity_ ? identity_->description : std::string_view();
}

}  // namespace zoral::plugins::signatures
