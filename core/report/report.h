// report.h — the records the engine hands out about one host: the host report with its header,
// the scoring plugins' and signatures' results, and the new-mark report. Each owns copies of
// what it shows, so it stays valid after the host context changes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/records/lazy_string.h"
#include "core/records/time.h"
#include "core/shared/linux_process.h"

namespace zoral::report {

inline constexpr std::string_view kReportVersion = "1.0.0";
inline constexpr std::string_view kEngineVersion = "1.0.231";

struct MLReport {
  std::string name;
  float result = 0;
  std::vector<std::string> features;
  std::vector<std::string> missed_features;
  std::string notes;
};

struct ScoringReport {
  std::string name;
  float score = 0;
  bool verdict = false;
  std::optional<std::string> category;
  std::optional<float> old_score;
  std::optional<bool> old_verdict;
  std::optional<float> user_score;
  std::optional<bool> user_verdict;
  std::optional<std::map<std::string, ScoringReport>> groups;
  bool consider = false;  // kept in memory only
  std::optional<std::unordered_set<std::string>> used_processes;
  std::optional<std::map<std::uint64_t, std::unordered_set<std::string>>> alerted_groups;
  bool is_displayed = false;
  std::vector<MLReport> ml_report;
  bool is_user_sigma = false;

  // Whether this result makes a verdict: considered, and a verdict or a user verdict.
  bool counts_for_verdict() const { return consider && (verdict || user_verdict.value_or(false)); }
};

// A signature's part of a host report. Its marks are built by the marks' owner and kept here in
// their JSON form.
struct SignatureReport {
  std::string name;
  std::vector<std::string> marks_json;
  types::SystemTime time;
  std::int32_t severity = 0;
  types::LazyString description;
  bool displayed = true;
  std::vector<std::string> families;
  std::vector<std::string> ti_malware_id;
  std::vector<std::string> categories;
  std::vector<std::string> mitre;
  std::optional<std::string> guid;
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
};

// Linux and macOS process group in a report.
struct GroupReport {
  std::set<std::string> process_uids;
};

struct UserRuleInfo {
  std::string event_id;
  std::string title;
  std::string filter;
  std::int32_t severity = 0;
};

// Host report. Only the Linux form is built by this engine; the platform names the variant.
struct Report {
  std::string platform = "Linux";
  std::string version = std::string(kReportVersion);
  Info info;
  std::vector<ScoringReport> scores;
  std::vector<SignatureReport> signatures;
  std::vector<types::linux::Process> processes;
  std::vector<std::string> iocs_json;
  std::map<std::uint64_t, GroupReport> groups;
  std::vector<UserRuleInfo> user_rules;
  std::vector<std::string> recommendations_json;
};

// The host a new-mark report is about.
struct HostRef {
  int platform = 1;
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
  std::optional<std::string> ExternalEvent;  // JSON text
  std::optional<std::string> ExternalEventGrpc;
};

}  // namespace zoral::report
