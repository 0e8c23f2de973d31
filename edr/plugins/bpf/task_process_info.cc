#include "edr/plugins/bpf/task_process_info.h"

#include "edr/state/proc_fs.h"

namespace travik::bpf {

state::TimePoint TaskProcessInfo::GetCreateTime() const {
  return state::TimePoint(std::chrono::duration_cast<state::TimePoint::duration>(
      std::chrono::nanoseconds(task_.GetCreateTimeRaw())));
}

int32_t TaskProcessInfo::GetSessionId() const {
  if (!session_) session_ = state::GetProcessSession(proc_, task_.GetPid());
  return *session_;
}

}  // namespace travik::bpf
