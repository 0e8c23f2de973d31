// mark_versions.h — the nine older stored layouts of a mark and the steps
// that upgrade each to the next, up to the current Mark.
#pragma once

#include "core/marks/mark.h"
#include "core/serde/versioned.h"

namespace zoral::marks {

using WindowsProcess = types::events::WindowsProcess;

// Field declarations shared by the layouts; each layout names its own.
#define ZM_F(R, m, k) sz::field(&R::m, k)
#define ZM_OPT(R, m, k) sz::field(&R::m, k).omit_if_absent()
#define ZM_DEF(R, m, k) sz::field(&R::m, k).defaulted()

struct MarkV1 {
  std::optional<types::LazyString> description;
  Event event;
  std::optional<WindowsProcess> process;
  TextSet event_ids;
  std::optional<std::int32_t> severity;
  std::optional<std::string> category, reason;
  IocSet iocs;
  bool new_ = false;
  SystemTime host_timestamp, timestamp;
  std::vector<MarkInfo> info;
  static constexpr auto serde = sz::record<MarkV1>("MarkV1", "zoral::context::inner::marks",
      ZM_OPT(MarkV1, description, "description"), ZM_DEF(MarkV1, event, "event"), ZM_OPT(MarkV1, process, "process"),
      ZM_DEF(MarkV1, event_ids, "event_ids"), ZM_OPT(MarkV1, severity, "severity"), ZM_OPT(MarkV1, category, "category"),
      ZM_OPT(MarkV1, reason, "reason"), ZM_DEF(MarkV1, iocs, "iocs"), ZM_DEF(MarkV1, new_, "new"),
      ZM_F(MarkV1, host_timestamp, "host_timestamp"), ZM_F(MarkV1, timestamp, "timestamp"), ZM_DEF(MarkV1, info, "info"));
};

// V2 to V4 grow by active_until, families, mitre (one text).
template <int N>
struct MarkV2to4 {
  std::optional<types::LazyString> description;
  Event event;
  std::optional<WindowsProcess> process;
  TextSet event_ids;
  std::optional<std::int32_t> severity;
  std::optional<std::string> category, families, mitre, reason;
  IocSet iocs;
  bool new_ = false;
  SystemTime host_timestamp, timestamp;
  std::vector<MarkInfo> info;
  std::optional<SystemTime> active_until;
  using R = MarkV2to4;
  static constexpr std::string_view kNames[] = {"MarkV2", "MarkV3", "MarkV4"};
  static constexpr auto serde = [] {
    if constexpr (N == 2)
      return sz::record<R>(kNames[0], "zoral::context::inner::marks", ZM_OPT(R, description, "description"),
          ZM_DEF(R, event, "event"), ZM_OPT(R, process, "process"), ZM_DEF(R, event_ids, "event_ids"),
          ZM_OPT(R, severity, "severity"), ZM_OPT(R, category, "category"), ZM_OPT(R, reason, "reason"),
          ZM_DEF(R, iocs, "iocs"), ZM_DEF(R, new_, "new"), ZM_F(R, host_timestamp, "host_timestamp"),
          ZM_F(R, timestamp, "timestamp"), ZM_DEF(R, info, "info"), ZM_OPT(R, active_until, "active_until"));
    else if constexpr (N == 3)
      return sz::record<R>(kNames[1], "zoral::context::inner::marks", ZM_OPT(R, description, "description"),
          ZM_DEF(R, event, "event"), ZM_OPT(R, process, "process"), ZM_DEF(R, event_ids, "event_ids"),
          ZM_OPT(R, severity, "severity"), ZM_OPT(R, category, "category"), ZM_OPT(R, families, "families"),
          ZM_OPT(R, reason, "reason"), ZM_DEF(R, iocs, "iocs"), ZM_DEF(R, new_, "new"),
          ZM_F(R, host_timestamp, "host_timestamp"), ZM_F(R, timestamp, "timestamp"), ZM_DEF(R, info, "info"),
          ZM_OPT(R, active_until, "active_until"));
    else
      return sz::record<R>(kNames[2], "zoral::context::inner::marks", ZM_OPT(R, description, "description"),
          ZM_DEF(R, event, "event"), ZM_OPT(R, process, "process"), ZM_DEF(R, event_ids, "event_ids"),
          ZM_OPT(R, severity, "severity"), ZM_OPT(R, category, "category"), ZM_OPT(R, families, "families"),
          ZM_OPT(R, mitre, "mitre"), ZM_OPT(R, reason, "reason"), ZM_DEF(R, iocs, "iocs"), ZM_DEF(R, new_, "new"),
          ZM_F(R, host_timestamp, "host_timestamp"), ZM_F(R, timestamp, "timestamp"), ZM_DEF(R, info, "info"),
          ZM_OPT(R, active_until, "active_until"));
  }();
};
using MarkV2 = MarkV2to4<2>;
using MarkV3 = MarkV2to4<3>;
using MarkV4 = MarkV2to4<4>;

// V5 to V9: 18 to 22 fields; V5 keeps mitre as one text.
template <int N>
struct MarkV5to9 {
  using Mitre = std::conditional_t<N == 5, std::optional<std::string>, std::vector<std::string>>;
  std::optional<types::LazyString> description;
  Event event;
  std::optional<JsonValue> external_event;
  std::optional<WindowsProcess> process;
  TextSet event_ids;
  std::optional<std::int32_t> severity;
  std::optional<std::string> category, families, ti_malware_id;
  Mitre mitre{};
  std::optional<std::string> reason;
  IocSet iocs;
  bool new_ = false;
  SystemTime host_timestamp, timestamp;
  std::vector<MarkInfo> info;
  std::optional<std::uint64_t> group_id;
  std::optional<SystemTime> active_until;
  std::optional<bool> is_interesting, is_reported;
  bool is_tested = false;
  std::optional<std::vector<Recommendation>> recommendation_headers;
  using R = MarkV5to9;
  static constexpr std::string_view kNames[] = {"MarkV5", "MarkV6", "MarkV7", "MarkV8", "MarkV9"};
  static constexpr auto serde = [] {
    constexpr auto name = kNames[N - 5];
    constexpr std::string_view ns = "zoral::context::inner::marks";
    auto mitre = ZM_DEF(R, mitre, "mitre");
    if constexpr (N <= 6)
      return sz::record<R>(name, ns, ZM_OPT(R, description, "description"), ZM_DEF(R, event, "event"),
          ZM_OPT(R, process, "process"), ZM_DEF(R, event_ids, "event_ids"), ZM_OPT(R, severity, "severity"),
          ZM_OPT(R, category, "category"), ZM_OPT(R, families, "families"), ZM_OPT(R, ti_malware_id, "ti_malware_id"),
          mitre, ZM_OPT(R, reason, "reason"), ZM_DEF(R, iocs, "iocs"), ZM_DEF(R, new_, "new"),
          ZM_F(R, host_timestamp, "host_timestamp"), ZM_F(R, timestamp, "timestamp"), ZM_DEF(R, info, "info"),
          ZM_OPT(R, active_until, "active_until"), ZM_OPT(R, is_interesting, "is_interesting"),
          ZM_OPT(R, is_reported, "is_reported"));
    else if constexpr (N == 7)
      return sz::record<R>(name, ns, ZM_OPT(R, description, "description"), ZM_DEF(R, event, "event"),
          ZM_OPT(R, process, "process"), ZM_DEF(R, event_ids, "event_ids"), ZM_OPT(R, severity, "severity"),
          ZM_OPT(R, category, "category"), ZM_OPT(R, families, "families"), ZM_OPT(R, ti_malware_id, "ti_malware_id"),
          mitre, ZM_OPT(R, reason, "reason"), ZM_DEF(R, iocs, "iocs"), ZM_DEF(R, new_, "new"),
          ZM_F(R, host_timestamp, "host_timestamp"), ZM_F(R, timestamp, "timestamp"), ZM_DEF(R, info, "info"),
          ZM_OPT(R, group_id, "group_id"), ZM_OPT(R, active_until, "active_until"),
          ZM_OPT(R, is_interesting, "is_interesting"), ZM_OPT(R, is_reported, "is_reported"));
    else if constexpr (N == 8)
      return sz::record<R>(name, ns, ZM_OPT(R, description, "description"), ZM_DEF(R, event, "event"),
          ZM_OPT(R, external_event, "external_event"), ZM_OPT(R, process, "process"), ZM_DEF(R, event_ids, "event_ids"),
          ZM_OPT(R, severity, "severity"), ZM_OPT(R, category, "category"), ZM_OPT(R, families, "families"),
          ZM_OPT(R, ti_malware_id, "ti_malware_id"), mitre, ZM_OPT(R, reason, "reason"), ZM_DEF(R, iocs, "iocs"),
          ZM_DEF(R, new_, "new"), ZM_F(R, host_timestamp, "host_timestamp"), ZM_F(R, timestamp, "timestamp"),
          ZM_DEF(R, info, "info"), ZM_OPT(R, group_id, "group_id"), ZM_OPT(R, active_until, "active_until"),
          ZM_OPT(R, is_interesting, "is_interesting"), ZM_OPT(R, is_reported, "is_reported"),
          ZM_DEF(R, is_tested, "is_tested"));
    else
      return sz::record<R>(name, ns, ZM_OPT(R, description, "description"), ZM_DEF(R, event, "event"),
          ZM_OPT(R, external_event, "external_event"), ZM_OPT(R, process, "process"), ZM_DEF(R, event_ids, "event_ids"),
          ZM_OPT(R, severity, "severity"), ZM_OPT(R, category, "category"), ZM_OPT(R, families, "families"),
          ZM_OPT(R, ti_malware_id, "ti_malware_id"), mitre, ZM_OPT(R, reason, "reason"), ZM_DEF(R, iocs, "iocs"),
          ZM_DEF(R, new_, "new"), ZM_F(R, host_timestamp, "host_timestamp"), ZM_F(R, timestamp, "timestamp"),
          ZM_DEF(R, info, "info"), ZM_OPT(R, group_id, "group_id"), ZM_OPT(R, active_until, "active_until"),
          ZM_OPT(R, is_interesting, "is_interesting"), ZM_OPT(R, is_reported, "is_reported"),
          ZM_DEF(R, is_tested, "is_tested"), ZM_OPT(R, recommendation_headers, "recommendation_headers"));
  }();
};
using MarkV5 = MarkV5to9<5>;
using MarkV6 = MarkV5to9<6>;
using MarkV7 = MarkV5to9<7>;
using MarkV8 = MarkV5to9<8>;
using MarkV9 = MarkV5to9<9>;

#undef ZM_F
#undef ZM_OPT
#undef ZM_DEF

struct MarkFamily {
  using Layouts = std::tuple<MarkV1, MarkV2, MarkV3, MarkV4, MarkV5, MarkV6, MarkV7, MarkV8, MarkV9, MarkFields>;
  static constexpr serde::VersionScheme kScheme = serde::VersionScheme::TaggedWithFallback;
  static constexpr std::string_view kName = "Mark";
  static MarkV2 upgrade(MarkV1&& v);
  static MarkV3 upgrade(MarkV2&& v);
  static MarkV4 upgrade(MarkV3&& v);
  static MarkV5 upgrade(MarkV4&& v);
  static MarkV6 upgrade(MarkV5&& v);
  static MarkV7 upgrade(MarkV6&& v);
  static MarkV8 upgrade(MarkV7&& v);
  static MarkV9 upgrade(MarkV8&& v);
  static MarkFields upgrade(MarkV9&& v);
};

// Any stored layout, upgraded to the current mark.
using VersionedMark = serde::Versioned<MarkFamily>;

}  // namespace zoral::marks

// Compiled once, in mark_versions.cc.
namespace zoral::serde {
extern template struct Codec<marks::MarkV1>;
extern template struct Codec<marks::MarkV2>;
extern template struct Codec<marks::MarkV3>;
extern template struct Codec<marks::MarkV4>;
extern template struct Codec<marks::MarkV5>;
extern template struct Codec<marks::MarkV6>;
extern template struct Codec<marks::MarkV7>;
extern template struct Codec<marks::MarkV8>;
extern template struct Codec<marks::MarkV9>;
extern template struct Codec<marks::VersionedMark>;
}  // namespace zoral::serde
