// mark.h — the detection mark: what a signature leaves when it finds a point
// of interest in an event. Made with Mark::new_ from the event, filled by the
// signature and the framework's filing step, then shared between the marks
// tables. Only the four lock fields change once a mark is shared.
#pragma once

#include <memory>
#include <unordered_set>

#include "core/events/events.h"
#include "core/records/clonable_rw_lock.h"
#include "core/records/lazy_string.h"
#include "core/records/time.h"
#include "core/serde/any_value.h"
#include "core/serde/collections.h"
#include "core/shared/mark_info.h"
#include "core/shared/recommendation.h"

namespace zoral::marks {

using types::SystemTime;
using types::events::Event;
using IocSet = std::unordered_set<types::ioc::Ioc, types::ioc::IocHash>;
using TextSet = std::unordered_set<std::string>;

using types::ClonableRwLock;
using types::Recommendation;
using JsonValue = serde::AnyValue;

// The current layout's fields, in stored order.
struct MarkFields {
  std::optional<types::LazyString> description;
  Event event;
  std::optional<JsonValue> external_event;
  std::optional<GenericProcess> process;
  TextSet event_ids;
  std::optional<std::int32_t> severity;
  std::optional<std::string> category;
  std::optional<std::string> families;
  std::optional<std::string> ti_malware_id;
  std::vector<std::string> mitre;
  std::optional<std::string> reason;
  IocSet iocs;
  ClonableRwLock<bool> new_flag;  // stored as "new"
  SystemTime host_timestamp;
  SystemTime timestamp;
  std::vector<MarkInfo> info;
  std::optional<std::uint64_t> group_id;
  ClonableRwLock<std::optional<SystemTime>> active_until;
  ClonableRwLock<std::optional<bool>> is_interesting;
  ClonableRwLock<std::optional<bool>> is_reported;
  bool is_tested = false;
  std::optional<std::vector<Recommendation>> recommendation_headers;

#define MF(m, k) sz::field(&MarkFields::m, k)
  static constexpr auto serde = sz::record<MarkFields>("Mark", "zoral::context::inner::marks",
      MF(description, "description").omit_if_absent(), MF(event, "event").defaulted(),
      MF(external_event, "external_event").omit_if_absent(), MF(process, "process").omit_if_absent(),
      MF(event_ids, "event_ids").defaulted().omit_if_empty(), MF(severity, "severity").omit_if_absent(),
      MF(category, "category").omit_if_absent(), MF(families, "families").omit_if_absent(),
      MF(ti_malware_id, "ti_malware_id").omit_if_absent(), MF(mitre, "mitre").defaulted().omit_if_empty(),
      MF(reason, "reason").omit_if_absent(), MF(iocs, "iocs").defaulted().omit_if_empty(),
      MF(new_flag, "new").defaulted(), MF(host_timestamp, "host_timestamp"), MF(timestamp, "timestamp"),
      MF(info, "info").defaulted().omit_if_empty(), MF(group_id, "group_id").omit_if_absent(),
      MF(active_until, "active_until").defaulted().omit_if_absent(),
      MF(is_interesting, "is_interesting").defaulted().omit_if_absent(),
      MF(is_reported, "is_reported").defaulted().omit_if_absent(),
      MF(is_tested, "is_tested").defaulted().doc_("Indicates that given mark doesn't take part in the scoring"),
      MF(recommendation_headers, "recommendation_headers").omit_if_absent()
          .doc_("Suggests actions for user to circumvent the threat"))
      .describe("Marks are the result of signatures analysing a stream of events. It indicates a point of interest "
                "which potentially is a result of a malicious activity.");
#undef MF
};

struct Mark : MarkFields {
  // A mark of the event: a deep copy of it, its id, its indicators, both
  // times from the engine's clock, `new` set; everything else empty.
  static Mark new_(const Event& event);
  // The mark of a user rule that matched: the default event, the rule's title
  // as description, its severity, and the rule as the only information record.
  static Mark from_user_rules_event(const EventUserRuleInfo& rule);
  // Builder steps signatures chain after new_.
  static Mark set_description(Mark mark, types::LazyString description);
  // Appends the records the framework derives from the mark's event and the
  // host's context (Event::mark_info); entries already present stay in front.
  static Mark add_default_info(Mark mark, std::vector<MarkInfo> from_context);
  // The agent's event carried as a JSON text "grpc:<payload>": the payload.
  static std::optional<std::string> extract_grpc_external_event(const Mark& mark);

  // Lifetime given to marks of old tables that were stored without one.
  static types::Duration ttl_for_upgrade() { return types::Duration{600, 0}; }
  // The event's time: the reference of the mark's lifetimes.
  SystemTime event_time() const { return event.meta.time; }
};

// Marks are the same finding when their event payloads (kind and the kind's
// own equality), event ids, description digests, categories and group ids are.
bool operator==(const Mark& a, const Mark& b);

using SharedMark = std::shared_ptr<const Mark>;

}  // namespace zoral::marks

namespace zoral::serde {

// Written tagged "struct_version": "V10"; read in any of the ten stored
// layouts and upgraded to the current one.
template <>
struct Codec<marks::Mark> {
  using M = marks::Mark;
  using B = Codec<marks::MarkFields>;
  static constexpr std::string_view kName = "Mark";
  static constexpr bool kReferenceable = true;
  static void write(const M& m, std::string& out);
  static bool read(const Value& v, M& out, Ctx& ctx);
  static Value schema(SchemaGenerator& g);
  static sigma::SigmaTypeDecl sigma_decl() { return B::sigma_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { B::sigma_extend(s); }
  static sigma::RuntimeValue lens(const M& m, sigma::OffsetPath p) { return B::lens(m, p); }
  static void feed(const M& m, Hasher& h) { B::feed(m, h); }
  static bool eq(const M& a, const M& b) { return a == b; }
  static std::size_t children(const M& m, SizeCtx& c) { return B::children(m, c); }
  static void debug(const M& m, std::string& out) { B::debug(m, out); }
  static bool empty(const M&) { return false; }
};

// A shared mark is written as the mark itself.
template <>
struct Codec<marks::SharedMark> {
  using P = marks::SharedMark;
  static constexpr std::string_view kName = "Mark";
  static constexpr bool kReferenceable = false;
  static void write(const P& p, std::string& out) { Codec<marks::Mark>::write(p ? *p : marks::Mark{}, out); }
  static bool read(const Value& v, P& out, Ctx& ctx) {
    auto m = std::make_shared<marks::Mark>();
    if (!Codec<marks::Mark>::read(v, *m, ctx)) return false;
    out = std::move(m);
    return true;
  }
  static Value schema(SchemaGenerator& g) { return g.subschema_for<marks::Mark>(); }
  static sigma::SigmaTypeDecl sigma_decl() { return Codec<marks::Mark>::sigma_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { Codec<marks::Mark>::sigma_extend(s); }
  static sigma::RuntimeValue lens(const P& p, sigma::OffsetPath o) {
    return p ? Codec<marks::Mark>::lens(*p, o) : sigma::RuntimeValue::missing();
  }
  static void feed(const P& p, Hasher& h) { if (p) Codec<marks::Mark>::feed(*p, h); }
  static bool eq(const P& a, const P& b) { return a == b || (a && b && *a == *b); }
  // Counted once however many tables hold it.
  static std::size_t children(const P& p, SizeCtx& c) {
    if (!p || !c.seen.insert(p.get()).second) return 0;
    return sizeof(marks::Mark) + Codec<marks::Mark>::children(*p, c);
  }
  static void debug(const P& p, std::string& out) { if (p) Codec<marks::Mark>::debug(*p, out); else out += "None"; }
  static bool empty(const P&) { return false; }
};

}  // namespace zoral::serde

// Compiled once, in mark.cc.
namespace zoral::serde {
extern template struct Codec<marks::MarkFields>;
}  // namespace zoral::serde
