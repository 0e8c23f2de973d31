#include "core/events/trigger_reason.h"

#include "core/serde/enums_impl.h"

namespace zoral::types::events {

std::string TriggerReason::debug() const { return sz::debug(*this); }

namespace trigger {

Form to_form(const TriggerReason& t) {
  Form f;
  switch (t.kind) {
    case TriggerReason::Kind::Normal: f.v.emplace<0>(); break;
    case TriggerReason::Kind::ResourceFound: f.v.emplace<1>(sz::Case<"ResourceFound", ResourceFound>{{t.resource}}); break;
    case TriggerReason::Kind::DelayExpired: f.v.emplace<2>(sz::Case<"DelayExpired", DelayExpired>{{t.resource}}); break;
    case TriggerReason::Kind::HostShutdown: f.v.emplace<3>(); break;
    case TriggerReason::Kind::HostLost: f.v.emplace<4>(); break;
  }
  return f;
}

TriggerReason from_form(Form f) {
  switch (f.v.index()) {
    case 1: return TriggerReason::resource_found(std::move(std::get<1>(f.v).value.resource));
    case 2: return TriggerReason::delay_expired(std::move(std::get<2>(f.v).value.resource));
    case 3: return TriggerReason::host_shutdown();
    case 4: return TriggerReason::host_lost();
    default: return TriggerReason::normal();
  }
}

}  // namespace trigger
}  // namespace zoral::types::events

namespace zoral::serde {
template struct Codec<types::events::trigger::ResourceFound>;
template struct Codec<types::events::trigger::DelayExpired>;
template struct Codec<types::events::trigger::Form>;
}  // namespace zoral::serde
