// report.h — the records the engine hands out about one host: the host report (one of a
// Windows, Linux or macOS body) with its header, the scoring plugins' and signatures' results,
// the report form of a mark, and the new-mark report. Each owns copies of what it shows, so it
// stays valid after the host context changes. Members kept in memory only (`consider`, `new`,
// `is_reported`, a signature's `recommendations`) sit outside the field tables; the codecs in
// report_codecs.h add them to the schemas.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/marks/mark.h"
#include "core/records/lazy_string.h"
#include "core/records/time.h"
#include "core/report/f32_codec.h"
#include "core/serde/collections.h"
#include "core/shared/file.h"
#include "core/shared/ioc.h"
#include "core/shared/linux_process.h"
#include "core/shared/recommendation.h"

namespace zoral::report {

namespace sz = ::zoral::serde;

inline constexpr std::string_view kReportVersion = "1.0.0";
inline constexpr std::string_view kEngineVersion = "1.0.231";
inline constexpr std::string_view kNs = "zoral::reports";

using types::SystemTime;
using types::ioc::Ioc;
using marks::EventUserRuleInfo;
// The process record of a mark, whatever platform it names.
using MarkProcess = std::remove_cvref_t<decltype(*marks::MarkFields{}.process)>;
using WindowsProcess = std::variant_alternative_t<0, decltype(MarkProcess{}.v)>::Type;
using MacosProcess = std::variant_alternative_t<2, decltype(MarkProcess{}.v)>::Type;

struct MLReport {
  std::string name;
  float result = 0;
  std::vector<std::string> features;
  std::vector<std::string> missed_features;
  std::string notes;
  static constexpr auto serde = sz::record<MLReport>("MLReport", kNs, sz::field(&MLReport::name, "name"),
      sz::field(&MLReport::result, "result"), sz::field(&MLReport::features, "features"),
      sz::field(&MLReport::missed_features, "missed_features"), sz::field(&MLReport::notes, "notes"));
};

struct ScoringReportFields {
  std::string name;
  float score = 0;
  bool verdict = false;
  std::optional<std::string> category;
  std::optional<float> old_score;
  std::optional<bool> old_verdict;
  std::optional<float> user_score;
  std::optional<bool> user_verdict;
  std::optional<std::set<std::string>> used_processes;
  std::optional<std::map<std::uint64_t, std::set<std::string>>> alerted_groups;
  bool is_displayed = true;
  std::vector<MLReport> ml_report;
#define SF(m) sz::field(&ScoringReportFields::m, #m)
  static constexpr auto serde = sz::record<ScoringReportFields>("ScoringReport", kNs, SF(name), SF(score), SF(verdict),
      SF(category).omit_if_absent(), SF(old_score).omit_if_absent(), SF(old_verdict).omit_if_absent(),
      SF(user_score).omit_if_absent(), SF(user_verdict).omit_if_absent(), SF(used_processes).omit_if_absent(),
      SF(alerted_groups).omit_if_absent(), SF(is_displayed), SF(ml_report));
#undef SF
};

struct ScoringReport : ScoringReportFields {
  std::optional<std::map<std::string, ScoringReport>> groups;  // written after `user_verdict`
  bool consider = true;       // kept in memory only
  bool is_user_sigma = false;  // written only when true

  // A considered result with a verdict or a user verdict.
  bool counts_for_verdict() const { return consider && (verdict || user_verdict.value_or(false)); }
  static ScoringReport new_(std::string name);

  struct Codec;
  using serde_codec = Codec;
};

// Report form of one mark.
struct MarkReportFields {
  types::events::Event event;
  std::optional<marks::JsonValue> external_event;
  std::optional<std::string> external_event_grpc;
  std::optional<std::uint64_t> group_id;
  std::optional<std::int32_t> severity;
  std::optional<std::string> families;
  std::optional<std::string> ti_malware_id;
  std::vector<std::string> mitre;
  std::optional<types::LazyString> description;
  std::vector<std::string> event_ids;
  std::vector<Ioc> iocs;
  std::vector<marks::MarkInfo> info;
  std::optional<MarkProcess> process;
  SystemTime time;
  std::optional<std::string> category;
  std::optional<std::string> reason;
  bool displayed = true;
  bool is_reserved_group = false;
  bool is_interesting = false;
#define MF(m) sz::field(&MarkReportFields::m, #m)
  static constexpr auto serde = sz::record<MarkReportFields>("MarkReport", kNs, MF(event),
      MF(external_event).omit_if_absent(), MF(external_event_grpc).omit_if_absent(), MF(group_id).omit_if_absent(),
      MF(severity).omit_if_absent(), MF(families).omit_if_absent(), MF(ti_malware_id).omit_if_absent(),
      MF(mitre).omit_if_empty(), MF(description).omit_if_absent(), MF(event_ids), MF(iocs), MF(info), MF(process),
      MF(time), MF(category).omit_if_absent(), MF(reason).omit_if_absent(),
      MF(displayed).doc_("Used for front. When `false`, then mark must be dimmed in the interface. Because of its out of "
                         "lifetime, current time is more than internal mark TTL."),
      MF(is_reserved_group).doc_("Indicates that mark was assigned a common system group, i.e. not specifically "
                                 "related to its process"),
      MF(is_interesting).doc_("Indicates if mark is contained in interesting group"));
#undef MF
};

struct MarkReport : MarkReportFields {
  bool new_ = false;                       // kept in memory only
  std::optional<bool> is_reported;         // kept in memory only

  static MarkReport from(const marks::Mark& mark);

  struct Codec;
  using serde_codec = Codec;
};

using RecommendationMap = std::unordered_map<types::Recommendation, types::RecommendationSources,
                                             sz::Hash<types::Recommendation>, sz::Equal<types::Recommendation>>;

struct SignatureReportFields {
  std::string name;
  std::vector<MarkReport> marks;
  SystemTime time;
  std::int32_t severity = 0;
  types::LazyString description;
  bool displayed = true;
  std::vector<std::string> families;
  std::vector<std::string> ti_malware_id;
  std::vector<std::string> categories;
  std::vector<std::string> mitre;
  std::optional<std::string> guid;
#define GF(m) sz::field(&SignatureReportFields::m, #m)
  static constexpr auto serde = sz::record<SignatureReportFields>("SignatureReport", kNs, GF(name), GF(marks), GF(time),
      GF(severity), GF(description), GF(displayed), GF(families), GF(ti_malware_id), GF(categories), GF(mitre),
      GF(guid).omit_if_absent());
#undef GF
};

struct SignatureReport : SignatureReportFields {
  RecommendationMap recommendations;  // kept in memory only; merged by the report builder
  struct Codec;
  using serde_codec = Codec;
};

struct Info {
  std::string hostname;
  std::string machine_id;
  bool verdict = false;
  std::uint64_t timestamp = 0;
  std::uint64_t host_timestamp = 0;
  std::uint64_t pc_start_timestamp = 0;
  std::string version = std::string(kEngineVersion);
  std::string cert_name;
  std::string driver_version = "unknown";
  bool orvoreg = false;
  std::string report_id;
#define IF(m) sz::field(&Info::m, #m)
  static constexpr auto serde = sz::record<Info>("Info", kNs, IF(hostname), IF(machine_id), IF(verdict), IF(timestamp),
      IF(host_timestamp), IF(pc_start_timestamp), IF(version), IF(cert_name), IF(driver_version), IF(orvoreg),
      IF(report_id));
#undef IF
};

// Linux and macOS process group in a report.
struct GroupReport {
  std::set<std::string> process_uids;
  static constexpr auto serde = sz::record<GroupReport>("GroupReport", "zoral::context::inner::linux::groups",
      sz::field(&GroupReport::process_uids, "process_uids").defaulted().omit_if_empty()
          .doc_("List of unique_id processes included in the group."))
      .describe("Structure for each group report. Used when generating reports.");
};

struct WindowsGroupReport {
  std::set<std::string> process_uids;
  bool is_exclusive = false, is_common = false, is_ascetic = false, is_ignored = false, is_qor = false;
#define WG(m) sz::field(&WindowsGroupReport::m, #m)
  static constexpr auto serde = sz::record<WindowsGroupReport>("WindowsGroupReport", "zoral::context::inner::windows::groups",
      WG(process_uids), WG(is_exclusive), WG(is_common), WG(is_ascetic), WG(is_ignored), WG(is_qor));
#undef WG
};

// One recommendation with its merged sources, side by side at one level.
struct RecommendationReport {
  std::string title;
  std::optional<types::ResourceLink> resource;
  types::RecomLevel level = types::RecomLevel::Low;
  std::set<std::string> event_ids;
  std::set<std::string> signature_names;
#define RF(m) sz::field(&RecommendationReport::m, #m)
  static constexpr auto serde = sz::record<RecommendationReport>("RecommendationReport", kNs,
      RF(title).doc_("Short description of recommended user action"),
      RF(resource).omit_if_absent().doc_("Target of action, e.g. full file path"), RF(level), RF(event_ids),
      RF(signature_names));
#undef RF
};

template <class P, class G>
struct PosixReport {
  std::string version = std::string(kReportVersion);
  Info info;
  std::vector<ScoringReport> scores;
  std::vector<SignatureReport> signatures;
  std::vector<P> processes;
  std::vector<Ioc> iocs;
  std::map<std::uint64_t, G> groups;
  std::vector<EventUserRuleInfo> user_rules;
  std::vector<RecommendationReport> recommendations;
#define PF(m) sz::field(&PosixReport::m, #m)
  static constexpr auto serde = sz::record<PosixReport>(std::is_same_v<P, types::linux::Process> ? "LinuxReport"
                                                                                               : "MacosReport",
      kNs, PF(version), PF(info), PF(scores), PF(signatures), PF(processes), PF(iocs), PF(groups), PF(user_rules),
      PF(recommendations));
#undef PF
};

struct LinuxReport : PosixReport<types::linux::Process, GroupReport> {
  struct Codec;
  using serde_codec = Codec;
};
struct MacosReport : PosixReport<MacosProcess, GroupReport> {
  struct Codec;
  using serde_codec = Codec;
};

struct WindowsReportFields {
  std::string version = std::string(kReportVersion);
  Info info;
  std::vector<ScoringReport> scores;
  std::vector<SignatureReport> signatures;
  std::vector<WindowsProcess> processes;
  std::vector<marks::JsonValue> files;  // the host's File records in their stored form
  std::vector<Ioc> iocs;
  std::map<std::uint64_t, WindowsGroupReport> groups;
  marks::JsonValue new_groups{sz::Value::object()};
  std::vector<EventUserRuleInfo> user_rules;
  std::vector<std::uint64_t> alerted_groups;
  bool is_artificial = false;
  bool is_displayed = true;
  std::vector<RecommendationReport> recommendations;
  std::map<std::uint64_t, std::string> marked_scripts;
#define WF(m) sz::field(&WindowsReportFields::m, #m)
  static constexpr auto serde = sz::record<WindowsReportFields>("WindowsReport", kNs, WF(version), WF(info), WF(scores),
      WF(signatures), WF(processes), WF(files), WF(iocs), WF(groups), WF(new_groups).doc_("Struct with all new groups"),
      WF(user_rules), WF(alerted_groups).doc_("Groups with positive verdict"),
      WF(is_artificial).doc_("Artificial reports are generated according to timer and are not caused by real alerts."),
      WF(is_displayed), WF(recommendations), WF(marked_scripts));
#undef WF
};
struct WindowsReport : WindowsReportFields {
  struct Codec;
  using serde_codec = Codec;
};

struct ReportTag {
  static constexpr std::string_view kName = "Report", kNamespace = kNs, kTagKey = "platform";
  static constexpr bool kInlineBodies = true;
};
using ReportBody = sz::Tagged<ReportTag, sz::Case<"Windows", WindowsReport>, sz::Case<"Linux", LinuxReport>,
                              sz::Case<"Macos", MacosReport>>;

// The host report: the platform names the body.
struct Report : ReportBody {
  const LinuxReport* linux_report() const { return std::get_if<1>(&v) ? &std::get<1>(v).value : nullptr; }
  const WindowsReport* windows_report() const { return std::get_if<0>(&v) ? &std::get<0>(v).value : nullptr; }
  const MacosReport* macos_report() const { return std::get_if<2>(&v) ? &std::get<2>(v).value : nullptr; }
  const Info& info() const;
  using serde_codec = sz::Codec<ReportBody>;
};

// The host a new-mark report is about.
struct HostRef {
  std::string machine_id;
};

struct NewMarkReport {
  std::string EventId;
  std::vector<std::string> EventIds;
  types::LazyString Description;
  std::string Name;
  std::int32_t Severity = 0;
  std::vector<std::string> SignatureFamilies;
  std::vector<std::string> SignatureTiMalwareId;
  std::vector<std::string> SignatureCategories;
  std::vector<std::string> SignatureMitre;
  std::optional<types::LazyString> MarkDescription;
  std::optional<std::int32_t> MarkSeverity;
  std::string MachineId;
  std::optional<marks::JsonValue> ExternalEvent;
  std::optional<std::string> ExternalEventGrpc;

  // The caller has already cleared the mark's `new` flag.
  static NewMarkReport new_(const marks::Mark& mark, types::LazyString description, std::string name,
                            std::int32_t severity, std::vector<std::string> families,
                            std::vector<std::string> ti_malware_ids, std::vector<std::string> categories,
                            std::vector<std::string> mitre, const HostRef& host);

#define NF(m) sz::field(&NewMarkReport::m, #m)
  static constexpr auto serde = sz::record<NewMarkReport>("NewMarkReport", kNs, NF(EventId), NF(EventIds),
      NF(Description), NF(Name), NF(Severity), NF(SignatureFamilies), NF(SignatureTiMalwareId),
      NF(SignatureCategories), NF(SignatureMitre), NF(MarkDescription).omit_if_absent(),
      NF(MarkSeverity).omit_if_absent(), NF(MachineId), NF(ExternalEvent).omit_if_absent(),
      NF(ExternalEventGrpc).omit_if_absent())
      .describe("Mark's report, use to return marks via socket.");
#undef NF
};

}  // namespace zoral::report

#include "core/report/report_codecs.h"

// Compiled once, in report_codecs.cc and (the bodies and the report) report_bodies.cc.
namespace zoral::serde {
extern template struct Codec<report::MLReport>;
extern template struct Codec<report::ScoringReportFields>;
extern template struct Codec<report::MarkReportFields>;
extern template struct Codec<report::SignatureReportFields>;
extern template struct Codec<report::Info>;
extern template struct Codec<report::GroupReport>;
extern template struct Codec<report::WindowsGroupReport>;
extern template struct Codec<report::RecommendationReport>;
extern template struct Codec<report::PosixReport<types::linux::Process, report::GroupReport>>;
extern template struct Codec<report::PosixReport<report::MacosProcess, report::GroupReport>>;
extern template struct Codec<report::WindowsReportFields>;
extern template struct Codec<report::ReportBody>;
extern template struct Codec<report::NewMarkReport>;
}  // namespace zoral::serde
