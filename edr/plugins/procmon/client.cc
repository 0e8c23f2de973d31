#include "edr/plugins/procmon/client.h"

#include <unistd.h>

#include "edr/core/log.h"
#include "edr/pipeline/make_event.h"
#include "edr/plugins/bpf/process_adapters.h"
#include "edr/plugins/bpf/switch_probe.h"
#include "edr/plugins/bpf/task_process_info.h"

extern "C" const char travik_bpf_procmon_mod_start[];
extern "C" const char travik_bpf_procmon_mod_end[];

namespace travik::procmon {
using namespace ::travik::log;
namespace ep = qor::xdr::endpoint;
using bpf::Probe;
using bpf::RecordView;
using bpf::SwitchProbe;
using bpf::TailCall;

std::string_view EmbeddedObject() {
  return {travik_bpf_procmon_mod_start, static_cast<size_t>(travik_bpf_procmon_mod_end - travik_bpf_procmon_mod_start)};
}

bpf::ProbeTable ProcmonProbeTable() {
  using List = std::vector<std::shared_ptr<bpf::BpfProbeType>>;
  auto sw = [](std::map<std::string, List> m) { return std::make_shared<SwitchProbe>(std::move(m)); };
  bpf::ProbeTable t;
  t[0] = {
      sw({{">= 4.17.0, kprobe", {Probe("kprobe_ktime_get_coarse_real_ts64"), Probe("kretprobe_ktime_get_coarse_real_ts64")}},
          {"<4.17.0, >= 4.12.0, kprobe", {Probe("kretprobe_current_kernel_time64")}},
          {"<4.12.0, kprobe", {Probe("kretprobe_current_kernel_time")}},
          {"!kprobe", {Probe("qor_raw_sys_enter_clock_gettime"), Probe("qor_raw_sys_exit_clock_gettime")}}}),
      sw({{"kprobe", {Probe("qor_sched_proc_tasklist")}}, {"!kprobe", {Probe("qor_raw_sys_enter_chmod_tasklist")}}}),
  };
  t[kProcessExec] = {
      sw({{"kprobe",
           {Probe("qor_sched_proc_exec_connector"), TailCall("qor_proc_exec_fill_dentry_path", 1, "exec_prog_array"),
            TailCall("qor_proc_exec_fill_file_path", 2, "exec_prog_array"),
            TailCall("qor_proc_exec_send_event", 3, "exec_prog_array")}},
          {"!kprobe",
           {Probe("qor_raw_sched_proc_exec"), TailCall("qor_raw_exec_fill_dentry_path", 1, "exec_prog_array_tp"),
            TailCall("qor_raw_exec_fill_file_path", 2, "exec_prog_array_tp"),
            TailCall("qor_raw_exec_send_event", 3, "exec_prog_array_tp")}}}),
      sw({{"< 4.0.0, kprobe",
           {Probe("qor_kprobe_do_execve_skip_exit"), Probe("qor_kretprobe_do_execve_skip_exit"),
            Probe("qor_kprobe_sys_execve_skip_exit"), Probe("qor_kretprobe_sys_execve_skip_exit")}},
          {">= 4.0.0, kprobe",
           {Probe("qor_kprobe_sched_execve_skip_exit"), Probe("qor_kretprobe_sched_execve_skip_exit"),
            Probe("qor_kprobe_sched_execveat_skip_exit"), Probe("qor_kretprobe_sched_execveat_skip_exit")}},
          // Without kprobes the exit program reads the exec in progress itself.
          {"!kprobe", {}}}),
      sw({{"< 4.17.0", {Probe("qor_sched_process_fork_tracepoint"), Probe("qor_sched_process_fork_cgroup_kprobe", false)}},
          {">= 4.17.0", {Probe("qor_sched_process_fork_raw_tracepoint")}}}),
  };
  t[kProcessExit] = {
      sw({{"kprobe", {Probe("qor_kprobe_do_exit", false), Probe("tracepoint__sched__qor_sched_proc_exit")}},
          {"!kprobe", {Probe("qor_raw_sched_proc_exit")}}}),
  };
  t[kProcessMmap] = {
      sw({{"< 4.0.0, kprobe",
           {Probe("qor_kprobe_sched_sys_mmap"), Probe("qor_kretprobe_sched_sys_mmap"),
            Probe("qor_kprobe_sched_sys_mmap_pgoff"), Probe("qor_kretprobe_sched_sys_mmap_pgoff")}},
          {">= 4.0.0, kprobe",
           {Probe("qor_kprobe_sched_do_mmap"), Probe("qor_kretprobe_sched_do_mmap"),
            Probe("qor_kprobe_sched_x64_sys_mmap_pgoff"), Probe("qor_kretprobe_sched_x64_sys_mmap_pgoff")}},
          {"!kprobe", {Probe("qor_raw_sys_enter_mmap"), Probe("qor_raw_sys_exit_mmap")}}}),
  };
  t[kProcessMprotect] = {
      sw({{"kprobe", {Probe("kprobe_security_file_mprotect"), Probe("kretprobe_security_file_mprotect")}},
          {"!kprobe", {Probe("qor_raw_sys_enter_mprotect"), Probe("qor_raw_sys_exit_mprotect")}}}),
  };
  t[kProcessCredsChanged] = {
      sw({{"kprobe", {Probe("kprobe__security_task_fix_setuid"), Probe("kprobe__security_task_fix_setgid")}},
          {"!kprobe", {Probe("qor_raw_sys_enter_setid"), Probe("qor_raw_sys_exit_setid")}}}),
  };
  return t;
}

namespace {

// Events of a client without an endpoint link carry no machine id.
class NoEndpointInfo final : public EndpointInfo {
 public:
  std::string GetCodeSignCert() const override { return {}; }
  std::string GetMachineId() const override { return {}; }
  RunModeFlags GetRunFlags() const override { return {}; }
  int64_t GetSignatureLength() const override { return 0; }
  std::string GetVersion() const override { return {}; }
  void SetNetworkIsolation(bool) override {}
};

constexpr state::GetOption kLookupOptions = state::OptionCreate | state::OptionRefresh | state::OptionUpdateExecId;
// A credentials record may only move a known record's exec id.
constexpr state::GetOption kCredsOptions =
    state::OptionCreate | 16 | state::OptionUpdateExecId | state::OptionKeepParent | state::OptionKeepIdentity;
// Ancestors looked at when deciding whether the agent made a process.
constexpr int kSelfSpawnDepth = 16;

}  // namespace

void PostProcessEvent(EventProvider& provider, const EndpointInfo* info, int32_t type, ep::EventData* data,
                      const ep::Process* process) {
  static const NoEndpointInfo none;
  auto e = MakeEvent(info ? *info : none, {static_cast<ep::linux::EventType>(type), data, process});
  if (!e) {
    Err("Procmon event error: {}", e.error().message());
    return;
  }
  // Posting errors (no controller yet, controller closed) are not the sensor's.
  (void)provider.PostEvent(std::make_unique<ep::Event>(std::move(*e)));
}

Result<std::unique_ptr<Client>> Client::NewClient(Options options) {
  if (!options.State) return Error("procmon client needs the host state model");
  std::unique_ptr<Client> c(new Client());
  c->options_ = std::move(options);
  auto module = bpf::BPFClient::NewBPFClient(c->options_.Context, {}, {}, EmbeddedObject(), "procmon_mod");
  if (!module) return module.error();
  c->module_ = std::move(*module);
  Client* self = c.get();
  auto scanner = ProcessScanner::NewProcessScanner(
      c->module_.get(), c->options_.State, c->options_.WorkingDir,
      [self](ep::EventData* data, const ep::Process* process) { self->Post(kProcessExec, data, process); });
  if (!scanner) return scanner.error();
  c->scanner_ = std::move(*scanner);
  uint64_t zero = 0;
  bpf::MonotonicTimeBase.compare_exchange_strong(zero, bpf::HostBootTimeNs());
  c->timekeeper_ = std::make_unique<bpf::Timekeeper>(c->module_.get());
  if (auto r = c->module_->InitModule(ProcmonProbeTable()); !r) return r.error();
  bpf::SetTimeChecker(c->timekeeper_.get());
  if (auto r = c->timekeeper_->CreateEventChannel(); !r) Err("Timekeeper channel: {}", r.error().message());
  if (auto r = c->scanner_->CreateEventChannel(); !r) Err("Process scanner channel: {}", r.error().message());
  auto alive = c->alive_;
  auto handler = [alive, self](const bpf::RawBPFEvent& e) {
    if (alive->load()) self->Enqueue(e);
  };
  c->handler_ = std::jthread([self](std::stop_token stop) { self->HandleLoop(stop); });
  if (auto r = c->module_->NewEventChannel("event_map", 1024, 1, handler); !r) return r.error();
  if (auto r = c->module_->NewEventChannel("exec_map", 1024, 0, handler); !r) return r.error();
  return c;
}

Client::~Client() { OnTerminate(); }

const std::map<std::string, uint32_t>& OperationTable() {
  static const std::map<std::string, uint32_t> table{
      {"exec", EVENT_TYPE_PROCESS_EXEC},        {"fork", EVENT_TYPE_PROCESS_FORK},
      {"exit", EVENT_TYPE_PROCESS_EXIT},        {"set_creds", EVENT_TYPE_PROCESS_CREDS_CHANGED},
      {"map", EVENT_TYPE_PROCESS_MMAP},         {"prot", EVENT_TYPE_PROCESS_MPROTECT},
  };
  return table;
}

Result<void> Client::SetUpFiltering() {
  std::map<std::string, bpf::TrieValue> paths;
  for (const auto& w : options_.Filters.Rules.Watch)
    paths[w.Path] = {w.Operations.ToFlagsConfig(OperationTable()), PATH_DECISION_ACCEPT};
  // An ignore rule for the same path replaces a watch rule.
  for (const auto& w : options_.Filters.Rules.Ignore)
    paths[w.Path] = {w.Operations.ToFlagsConfig(OperationTable()), PATH_DECISION_IGNORE};
  return bpf::SetUpFiltering(module_->Module(), "prefix_tree", paths);
}

proto::ProcmonPluginStatus Client::GetStatus() const {
  proto::ProcmonPluginStatus s;
  s.set_forks_tracked(static_cast<int32_t>(stats_.NForks.load()));
  s.set_execs_tracked(static_cast<int32_t>(stats_.NExecs.load()));
  s.set_exits_tracked(static_cast<int32_t>(stats_.NExits.load()));
  s.set_live_processes(static_cast<int32_t>(options_.State->ProcessCount()));
  s.set_tracked_processes(static_cast<int32_t>(options_.State->Tracked()));
  s.set_reclaimed_processes(static_cast<int32_t>(options_.State->Finalized()));
  return s;
}

OptionalWorkResult Client::DoWork(MessageBus& bus) {
  module_->Start();
  // The first clock reading; the clock probes are detached after it.
  if (!stopped_.load() && !timekeeper_->UpdateRequest()) Warn("Timekeeper: no first clock reading");
  while (!stopped_.load() && !bus.WaitTerminate(std::chrono::milliseconds(300))) {
  }
  return std::nullopt;
}

void Client::Enqueue(const bpf::RawBPFEvent& event) {
  {
    std::lock_guard lk(queue_mu_);
    queue_.push_back(event);
  }
  queue_cv_.notify_one();
}

void Client::HandleLoop(std::stop_token stop) {
  std::unique_lock lk(queue_mu_);
  while (true) {
    queue_cv_.wait(lk, stop, [this] { return !queue_.empty(); });
    if (stop.stop_requested()) return;
    std::deque<bpf::RawBPFEvent> batch;
    batch.swap(queue_);
    lk.unlock();
    for (const auto& e : batch) {
      if (stop.stop_requested()) return;
      processEvent(e);
    }
    lk.lock();
  }
}

void Client::OnTerminate() {
  if (stopped_.exchange(true) || !module_) return;
  handler_.request_stop();
  if (handler_.joinable() && handler_.get_id() != std::this_thread::get_id()) handler_.join();
  if (scanner_) scanner_->Close();
  if (timekeeper_) {
    bpf::SetTimeChecker(nullptr);
    timekeeper_->Close();
  }
  module_->Stop();
  alive_->store(false);
}

uint64_t Client::LostRecords() const {
  uint64_t n = 0;
  for (const auto& ch : module_->EventChannels()) n += ch->Lost();
  return n;
}

bool Client::isEventSelfSpawned(state::ProcessRef p) const {
  if (!options_.SelfPid) return false;
  for (int i = 0; i < kSelfSpawnDepth && p; ++i) {
    if (p->EndpointProcess().process_id() == static_cast<int32_t>(options_.SelfPid)) return true;
    auto parent = p->Parent();
    if (!parent) return false;
    p = *parent;
  }
  return false;
}

void Client::Post(int32_t type, ep::EventData* data, const ep::Process* process) {
  PostProcessEvent(provider_, options_.EpInfo.get(), type, data, process);
}

void Client::processEvent(const bpf::RawBPFEvent& event) {
  RecordView r(event.bytes);
  uint32_t type = r.Get<uint32_t>(offsetof(qor_event_header, type));
  Result<void> result = Ok();
  switch (type) {
    case EVENT_TYPE_PROCESS_EXEC: result = onExec(event.bytes); break;
    case EVENT_TYPE_PROCESS_FORK: result = onFork(event.bytes); break;
    case EVENT_TYPE_PROCESS_EXIT: result = onExit(event.bytes); break;
    case EVENT_TYPE_PROCESS_CREDS_CHANGED: result = onCredsChanged(event.bytes); break;
    case EVENT_TYPE_PROCESS_MMAP: result = onMmap(event.bytes); break;
    case EVENT_TYPE_PROCESS_MPROTECT: result = onMprotect(event.bytes); break;
    default:
      // Only a corrupted record can carry another type: dropped, not fatal.
      result = Error(fmt::format("Unknown event type: {}", type));
  }
  if (!result) Err("Procmon event error: {}", result.error().message());
}

Result<void> Client::onExec(std::string_view rec) {
  bpf::ProcessExecAdapter a{RecordView(rec)};
  bpf::TaskProcessInfo info(a, options_.State->Paths().proc);
  SystemState& st = *options_.State;
  const int32_t pid = a.GetPid();
  state::ProcessRef base, ended;
  if (auto found = st.GetProcessByPid(pid, 0)) {
    state::ProcessRef old = *found;
    (void)st.DeleteProcessByPidSync(pid);
    if (old->GetMark() == state::ProcessMarkExecuted) {
      base = old;
    } else if (auto parent = old->Parent()) {
      base = *parent;  // a fork copy: the new image hangs under the image that forked
    }
    if (old->Group() && old->Group()->Count.load() <= 0) ended = old;
  } else {
    if (Debug()) log::Debug("Untracked fork for process {}", pid);
    if (auto parent = st.GetProcessByPid(a.GetPPid(), state::OptionCreate)) base = *parent;
  }
  if (isEventSelfSpawned(base)) return Ok();
  state::ProcessRef image = st.MutateOnExec(base, info);
  if (!image) return Error("Failed to create new image for process after exec");
  if (Debug()) {
    const std::string base_cli = base ? base->Cmdline() : std::string();
    const uint64_t base_exec = base ? base->SelfExecId.load() : 0;
    if (a.GetTid() == pid) {
      log::Debug("PROCESS_EXEC ({}): tgid {} [exec_id {}] executes {} [new_exec_id {}] [new uuid {}] (process)",
                 base_cli, pid, base_exec, image->Cmdline(), image->SelfExecId.load(),
                 image->EndpointProcess().process_uuid());
    } else {
      log::Debug("PROCESS_EXEC ({}): tgid {} [exec_id {}], tid {} executes {} [new_exec_id {}] [new uuid {}] (thread)",
                 base_cli, pid, base_exec, a.GetTid(), image->Cmdline(), image->SelfExecId.load(),
                 image->EndpointProcess().process_uuid());
    }
  }
  ep::EventData data;
  auto* exec = data.mutable_process_exec();
  *exec->mutable_target() = image->EndpointProcess();
  exec->mutable_group_info()->set_group_id(a.GetPGid());
  exec->mutable_group_info()->set_session_id(a.GetSid());
  stats_.NExecs++;
  Post(kProcessExec, &data, base ? &base->EndpointProcess() : nullptr);
  if (ended) {
    if (Debug()) log::Debug("Sending virtial exit signal for process {}", ended->EndpointProcess().process_id());
    ep::EventData exit;
    exit.mutable_process_exit();
    Post(kProcessExit, &exit, &ended->EndpointProcess());
  }
  return Ok();
}

Result<void> Client::onFork(std::string_view rec) {
  RecordView r(rec);
  bpf::ProcessHeaderAdapter a{r};
  bpf::TaskProcessInfo info(a, options_.State->Paths().proc);
  SystemState& st = *options_.State;
  const int32_t parent_tgid = r.Get<int32_t>(offsetof(qor_fork_event, parent_tgid));
  const int32_t child_tgid = r.Get<int32_t>(offsetof(qor_fork_event, child_tgid));
  state::ProcessRef parent = st.GetProcess(info, kLookupOptions);
  if (!parent || isEventSelfSpawned(parent)) return Ok();
  if (child_tgid != parent_tgid) {
    state::ProcessRef copy = st.CloneProcess(child_tgid, parent);
    if (Debug()) {
      log::Debug("PROCESS_FORK ({}): tgid {} (tid {}) --> tgid {} [exec_id {}] (process, uuid {}) ", parent->Cmdline(),
                 parent_tgid, a.GetTid(), child_tgid, copy->SelfExecId.load(), copy->EndpointProcess().process_uuid());
    }
    stats_.NForks++;
  } else if (Debug()) {
    log::Debug("PROCESS_FORK ({}): tgid {}, tid {} --> tid {} [exec_id {}] (thread)", parent->Cmdline(), parent_tgid,
               r.Get<int32_t>(offsetof(qor_fork_event, parent_pid)), r.Get<int32_t>(offsetof(qor_fork_event, child_pid)),
               parent->SelfExecId.load());
  }
  return Ok();
}

Result<void> Client::onExit(std::string_view rec) {
  RecordView r(rec);
  bpf::ProcessHeaderAdapter a{r};
  bpf::TaskProcessInfo info(a, options_.State->Paths().proc);
  SystemState& st = *options_.State;
  const int32_t code = r.Get<int32_t>(offsetof(qor_exit_event, error_code));
  const bool fork_no_exec = r.Get<uint32_t>(offsetof(qor_exit_event, fork_no_exec)) != 0;
  state::ProcessRef p = st.GetProcess(info, kLookupOptions);
  if (!p || isEventSelfSpawned(p)) return Ok();
  if (a.GetTid() != a.GetPid()) {
    if (Debug()) {
      if (fork_no_exec) log::Debug("PROCESS_EXIT ({}): tgid {}, tid {} (no_exec,thread)", p->Cmdline(), a.GetPid(), a.GetTid());
      else log::Debug("PROCESS_EXIT ({}): tgid {} [exec_id {}], tid {} (thread)", p->Cmdline(), a.GetPid(),
                      p->SelfExecId.load(), a.GetTid());
    }
    return Ok();
  }
  stats_.NExits++;
  st.DeleteProcessByPid(a.GetPid());
  if (!p->HasFinished()) {
    if (Debug()) {
      log::Info("Process group use count is greater than 1 on exit, no exit event will be sent for process {} (uuid {})",
                a.GetPid(), p->EndpointProcess().process_uuid());
    }
    return Ok();
  }
  state::ProcessRef parent = p->ParentLink();
  if (!parent) {
    if (auto found = st.GetProcessByPid(a.GetPPid(), state::OptionCreate)) parent = *found;
  }
  if (fork_no_exec) {
    if (Debug() && parent) {
      log::Debug("PROCESS_EXIT tgid {} ({}): parent {} [exec_id {}] ({}) (no_exec,process)", a.GetPid(), p->Cmdline(),
                 parent->EndpointProcess().process_id(), parent->SelfExecId.load(), parent->Cmdline());
    }
    return Ok();
  }
  if (Debug()) {
    if (parent) {
      log::Debug("PROCESS_EXIT tgid {} ({}): [exec_id {}] (process), parent {} [exec_id {}] ({})", a.GetPid(),
                 p->Cmdline(), p->SelfExecId.load(), parent->EndpointProcess().process_id(), parent->SelfExecId.load(),
                 parent->Cmdline());
    } else {
      log::Debug("PROCESS_EXIT tgid {} ({}): [exec_id {}] (process), parent pid {} ({})", a.GetPid(), p->Cmdline(),
                 p->SelfExecId.load(), p->EndpointProcess().parent_process_id(),
                 p->EndpointProcess().parent_process_uuid());
    }
  }
  if (a.GetFlags() & QOR_PF_KTHREAD) return Ok();
  ep::EventData data;
  data.mutable_process_exit()->set_exit_code(code);
  Post(kProcessExit, &data, &p->EndpointProcess());
  return Ok();
}

namespace {

ep::linux::Creds CredsAt(RecordView r, size_t off) {
  ep::linux::Creds c;
  c.set_uid(r.Get<int32_t>(off)), c.set_euid(r.Get<int32_t>(off + 4));
  c.set_suid(r.Get<int32_t>(off + 8)), c.set_fsuid(r.Get<int32_t>(off + 12));
  c.set_gid(r.Get<int32_t>(off + 16)), c.set_egid(r.Get<int32_t>(off + 20));
  c.set_sgid(r.Get<int32_t>(off + 24)), c.set_fsgid(r.Get<int32_t>(off + 28));
  return c;
}

ep::MemoryProtection Protection(uint64_t v) {
  ep::MemoryProtection p;
  p.set_raw_value(static_cast<int32_t>(v & 0xffffffff));
  p.set_read(v & 1), p.set_write(v & 2), p.set_execute(v & 4);
  return p;
}

}  // namespace

Result<void> Client::onCredsChanged(std::string_view rec) {
  RecordView r(rec);
  bpf::ProcessHeaderAdapter a{r};
  bpf::TaskProcessInfo info(a, options_.State->Paths().proc);
  SystemState& st = *options_.State;
  state::ProcessRef p = st.GetProcess(info, kCredsOptions);
  ep::EventData data;
  auto* cc = data.mutable_process_credentials_changed();
  *cc->mutable_new_linux() = CredsAt(r, offsetof(qor_creds_event, new_creds));
  *cc->mutable_old_linux() = CredsAt(r, offsetof(qor_creds_event, old_creds));
  if (auto u = st.GetUser(cc->new_linux().euid(), state::OptionCreate); u && *u) *cc->mutable_new_user() = **u;
  if (auto u = st.GetUser(cc->old_linux().euid(), state::OptionCreate); u && *u) *cc->mutable_old_user() = **u;
  if (auto g = st.GetGroup(cc->new_linux().egid())) *cc->mutable_new_group() = *g;
  if (auto g = st.GetGroup(cc->old_linux().egid())) *cc->mutable_old_group() = *g;
  Post(kProcessCredsChanged, &data, p ? &p->EndpointProcess() : nullptr);
  return Ok();
}

ep::MmapFlags newMmapFlags(uint64_t v) {
  ep::MmapFlags f;
  auto* l = f.mutable_linux();
  l->set_raw_value(static_cast<int64_t>(v));
  l->set_shared(v & 0x1), l->set_private_(v & 0x2), l->set_shared_validate(v & 0x3);
  l->set_fixed(v & 0x10), l->set_anon(v & 0x20), l->set_anonymous(v & 0x20), l->set_map32bit(v & 0x40);
  l->set_grows_down(v & 0x100), l->set_denywrite(v & 0x800), l->set_executable(v & 0x1000);
  l->set_locked(v & 0x2000), l->set_noreserve(v & 0x4000), l->set_populate(v & 0x8000);
  l->set_nonblock(v & 0x10000), l->set_stack(v & 0x20000), l->set_hugetlb(v & 0x40000);
  l->set_sync(v & 0x80000), l->set_fixed_noreplace(v & 0x100000);
  l->set_huge_mask(v & 0x3f), l->set_huge_shift(v & 0x1a);
  return f;
}

namespace {

// The file message of a mapping's kernel file record, through the state's file cache.
ep::File SourceFile(SystemState& st, RecordView file) {
  if (auto f = st.GetFileByPath(bpf::FilePath(file))) return *f;
  return bpf::FileMessage(file);
}

}  // namespace

Result<void> Client::onMmap(std::string_view rec) {
  RecordView r(rec);
  RecordView file = r.Sub(offsetof(qor_mmap_event, file), sizeof(qor_file_info));
  bpf::ProcessHeaderAdapter a{r};
  bpf::TaskProcessInfo info(a, options_.State->Paths().proc);
  SystemState& st = *options_.State;
  state::ProcessRef p = st.GetProcess(info, state::OptionCreate);
  if (file.Get<uint64_t>(offsetof(qor_file_info, inode)) == 0) return Ok();
  std::string path = bpf::FilePath(file);
  if (path.size() >= 3 && path.ends_with(".so")) return Ok();
  ep::EventData data;
  auto* m = data.mutable_process_mmap();
  *m->mutable_source() = SourceFile(st, file);
  *m->mutable_protection() = Protection(r.Get<uint64_t>(offsetof(qor_mmap_event, protection)));
  *m->mutable_flags() = newMmapFlags(r.Get<uint64_t>(offsetof(qor_mmap_event, flags)));
  m->set_address(static_cast<int64_t>(r.Get<uint64_t>(offsetof(qor_mmap_event, address))));
  m->set_length(static_cast<int64_t>(r.Get<uint64_t>(offsetof(qor_mmap_event, length))));
  m->set_offset(static_cast<int64_t>(r.Get<uint64_t>(offsetof(qor_mmap_event, offset))));
  Post(kProcessMmap, &data, p ? &p->EndpointProcess() : nullptr);
  return Ok();
}

Result<void> Client::onMprotect(std::string_view rec) {
  RecordView r(rec);
  RecordView file = r.Sub(offsetof(qor_mprotect_event, file), sizeof(qor_file_info));
  bpf::ProcessHeaderAdapter a{r};
  bpf::TaskProcessInfo info(a, options_.State->Paths().proc);
  SystemState& st = *options_.State;
  state::ProcessRef p = st.GetProcess(info, state::OptionCreate);
  if (file.Get<uint64_t>(offsetof(qor_file_info, inode)) == 0) return Ok();
  ep::EventData data;
  auto* m = data.mutable_process_mprotect();
  *m->mutable_source() = SourceFile(st, file);
  *m->mutable_protection() = Protection(r.Get<uint64_t>(offsetof(qor_mprotect_event, protection)));
  *m->mutable_old_protection() = Protection(r.Get<uint64_t>(offsetof(qor_mprotect_event, old_protection)));
  m->set_address(static_cast<int64_t>(r.Get<uint64_t>(offsetof(qor_mprotect_event, address))));
  m->set_length(static_cast<int64_t>(r.Get<uint64_t>(offsetof(qor_mprotect_event, length))));
  Post(kProcessMprotect, &data, p ? &p->EndpointProcess() : nullptr);
  return Ok();
}

}  // namespace travik::procmon
