// cache_commands.h — commands on the agent's files, without the control
// socket: removing cached events and logs, reading the event cache (dump,
// statistics) and moving the events of the legacy cache into the current one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/common/ctl_env.h"
#include "edr/pipeline/disk_queue.h"

namespace travik::ctl {

// The disk queue's messages as the tool's lines, prefixed "[dq] ".
class DqLogger final : public DiskQueueLogger {
 public:
  void Log(int level, std::string_view text) override;
};

// The matches of a file-name pattern, in name order; a pattern that cannot be
// used is an error, no match is not.
Result<std::vector<std::string>> Glob(const std::string& pattern);

int ClearCache(const CtlEnv& env);
int ClearLogs(const CtlEnv& env);
int CacheDump(const CtlEnv& env, const std::vector<std::string>& args);
int CacheStat(const CtlEnv& env, const std::vector<std::string>& args);
int CacheMigrate(const CtlEnv& env);

}  // namespace travik::ctl
