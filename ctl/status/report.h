// report.h — the status report as text lines or one JSON document.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ctl/common/ctl_env.h"
#include "ctl/status/snapshot.h"

namespace travik::ctl {

struct StatusOptions {
  bool cli = false;
  bool verbose = false;
  bool vv = false;
  bool bpf = false;
  bool json = false;
  int interval = 1000;  // the dashboard's refresh period in milliseconds
};

// The report's lines for one snapshot; `now` dates the plugins' start times.
std::vector<std::string> StatusReportLines(const edrStatus& status, const StatusOptions& options, bool color,
                                           std::chrono::system_clock::time_point now);

// The report or, with `json`, the JSON document of one snapshot.
int PrintStatus(const CtlEnv& env, StatusOptions options);

}  // namespace travik::ctl
