// process_adapters.h — present raw kernel records (a task record, an event
// header, an exec record) as process facts without copying them; and the
// endpoint `Process` message built from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "edr/plugins/bpf/include/qor_records.h"
#include "edr/plugins/bpf/record_view.h"
#include "qor/xdr/endpoint/core.pb.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik::bpf {

// Host boot time in wall-clock nanoseconds (what task start times count from).
uint64_t HostBootTimeNs();

// Bytes that are not valid UTF-8 become "\uXXXX" escapes.
std::string ToUTF8String(std::string_view bytes);

class ProcessTaskAdapter {
 public:
  explicit ProcessTaskAdapter(RecordView task) : task_(task) {}
  int32_t GetPid() const { return Field<int32_t>(offsetof(qor_task_info, tgid)); }
  int32_t GetTid() const { return Field<int32_t>(offsetof(qor_task_info, pid)); }
  int32_t GetPPid() const { return Field<int32_t>(offsetof(qor_task_info, ppid)); }
  int32_t GetPGid() const { return Field<int32_t>(offsetof(qor_task_info, pgid)); }
  int32_t GetSid() const { return Field<int32_t>(offsetof(qor_task_info, sid)); }
  uint64_t GetSelfExecId() const { return Field<uint64_t>(offsetof(qor_task_info, self_exec_id)); }
  uint64_t GetParentExecId() const { return Field<uint64_t>(offsetof(qor_task_info, parent_exec_id)); }
  uint32_t GetFlags() const { return Field<uint32_t>(offsetof(qor_task_info, flags)); }
  int32_t GetEUid() const { return Field<int32_t>(offsetof(qor_task_info, creds.uid)); }
  int32_t GetEGid() const { return Field<int32_t>(offsetof(qor_task_info, creds.gid)); }
  int64_t GetCreateTimeRaw() const;
  virtual std::string GetCli() const;
  virtual std::string GetEnv() const { return ""; }
  virtual std::string GetExe() const { return ""; }
  virtual qor::xdr::endpoint::linux::Creds GetCreds() const { return {}; }
  qor::xdr::endpoint::linux::Namespaces GetNamespaces() const;
  virtual ~ProcessTaskAdapter() = default;

 protected:
  template <typename T>
  T Field(size_t off) const { return task_.Get<T>(off); }
  RecordView task_;
};

class ProcessHeaderAdapter : public ProcessTaskAdapter {
 public:
  explicit ProcessHeaderAdapter(RecordView record)
      : ProcessTaskAdapter(record.Sub(offsetof(qor_event_header, task), sizeof(qor_task_info))), header_(record) {}

 private:
  RecordView header_;
};

class ProcessExecAdapter : public ProcessTaskAdapter {
 public:
  explicit ProcessExecAdapter(RecordView record)
      : ProcessTaskAdapter(record.Sub(offsetof(qor_event_header, task), sizeof(qor_task_info))),
        exec_(record.Sub(offsetof(qor_exec_event, args), sizeof(qor_exec_info))) {}
  std::string GetCli() const override;
  std::string GetEnv() const override;
  std::string GetExe() const override;
  std::string_view GetRawCli() const;
  std::string_view GetRawEnv() const;
  qor::xdr::endpoint::linux::Creds GetCreds() const override;
  RecordView Image() const { return exec_.Sub(offsetof(qor_exec_info, image), sizeof(qor_file_info)); }

 private:
  RecordView exec_;
};

// The path of a kernel file record: the full path it carries.
std::string FilePath(RecordView file);
qor::xdr::endpoint::File FileMessage(RecordView file);

// The endpoint process message of what an adapter knows.
qor::xdr::endpoint::Process ProcessMessage(const ProcessTaskAdapter& p);

}  // namespace travik::bpf
