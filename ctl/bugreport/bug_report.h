// bug_report.h — the bug-report archive: the agent's files, a few generated
// texts and the outputs of diagnostic commands in one zip file, with a
// "meta.json" that lists what was asked for. Secrets never enter it: the
// configuration goes in with its secret values masked, not as the raw file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ctl/common/ctl_env.h"
#include "edr/core/error.h"

namespace travik::ctl {

struct NamedFile {
  std::string Name;
  std::function<Result<std::string>()> Contents;
};

struct CommandOutput {
  std::string Name;
  std::vector<std::string> Args;
};

struct BugReport {
  std::vector<std::string> CollectFiles;
  std::vector<NamedFile> NamedFiles;
  std::vector<CommandOutput> Commands;
  std::chrono::seconds CommandLimit{60};

  // Writes "<RFC 3339 time>.zip" (mode 0600) into `dir`; returns the error
  // of creating the archive file. Files that cannot be read are skipped with
  // a warning.
  Result<std::filesystem::path> Save(const std::filesystem::path& dir) const;
};

using BugReportOption = std::function<void(BugReport&)>;
BugReport StandardBugReport(const CtlEnv& env, const std::vector<BugReportOption>& options);

int BugReportCommand(const CtlEnv& env, const std::vector<std::string>& args, bool exclude_cache);

}  // namespace travik::ctl
