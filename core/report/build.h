// build.h — making the host report from what the host context holds (a snapshot the caller
// copies out of the context), the scoring results and the signature reports; and the JSON
// Schemas the engine's export command offers.
#pragma once

#include <functional>
#include <variant>

#include "core/report/report.h"

namespace zoral::report {

struct HostInfo {
  std::string machine_id, hostname, cert_name;
  SystemTime time, last_pc_start_time;
  std::string driver_version = "unknown";  // Windows hosts report their own
};

template <class P>
struct PosixHost {
  HostInfo info;
  std::vector<const marks::Mark*> user_marks;  // newest first
  std::vector<P> processes;                    // copies of the process table's records
  std::map<std::uint64_t, std::set<std::string>> processes_by_group;
};
using LinuxHost = PosixHost<types::linux::Process>;
using MacosHost = PosixHost<MacosProcess>;

struct WindowsHost {
  HostInfo info;
  std::vector<const marks::Mark*> user_marks;
  std::vector<WindowsProcess> processes;
  std::vector<marks::JsonValue> files;
  std::map<std::uint64_t, std::set<std::string>> processes_by_group;
  std::set<std::uint64_t> common_groups, exclusive_groups, ascetic_groups, ignored_groups, qor_groups;
  marks::JsonValue new_groups{serde::Value::object()};
  // The text of a ready PowerShell script by its block id.
  std::function<std::optional<std::string>(std::uint64_t)> ready_script;
};

using HostSnapshot = std::variant<WindowsHost, LinuxHost, MacosHost>;

Report report_new(HostSnapshot host, std::vector<ScoringReport> scores, std::vector<SignatureReport> signatures,
                  std::optional<std::vector<std::uint64_t>> alerted_groups);
Report new_for_linux(LinuxHost host, std::vector<ScoringReport> scores, std::vector<SignatureReport> signatures);
Report new_for_macos(MacosHost host, std::vector<ScoringReport> scores, std::vector<SignatureReport> signatures);
Report new_for_windows(WindowsHost host, std::vector<ScoringReport> scores, std::vector<SignatureReport> signatures,
                       std::optional<std::vector<std::uint64_t>> alerted_groups);

// A random (version 4) UUID, lower-case hyphenated.
std::string new_report_id();
// Whether the engine's own command line holds the exact argument "-r".
bool settings_from_command();

std::string generate_json_schema_for_mark();
std::string generate_json_schema_for_report();
std::string generate_json_schema_for_events();

}  // namespace zoral::report
