#include "edr/plugins/procmon/client.h"

#include <unistd.h>

#include "edr/core/log.h"
#include "edr/plugins/bpf/process_adapters.h"
#include "edr/plugins/bpf/switch_probe.h"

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

Result<std::unique_ptr<Client>> Client::NewClient(Options options) {
  std::unique_ptr<Client> c(new Client());
  c->options_ = std::move(options);
  auto module = bpf::BPFClient::NewBPFClient(c->options_.Context, {}, {}, EmbeddedObject(), "procmon_mod");
  if (!module) return module.error();
  c->module_ = std::move(*module);
  uint64_t zero = 0;
  bpf::MonotonicTimeBase.compare_exchange_strong(zero, bpf::HostBootTimeNs());
  if (auto r = c->module_->InitModule(ProcmonProbeTable()); !r) return r.error();
  c->timekeeper_ = std::make_unique<bpf::Timekeeper>(c->module_.get());
  if (auto r = c->timekeeper_->CreateEventChannel(); !r) return r.error();
  bpf::SetTimeChecker(c->timekeeper_.get());
  auto alive = c->alive_;
  Client* self = c.get();
  auto handler = [alive, self](const bpf::RawBPFEvent& e) {
    if (alive->load()) self->processEvent(e);
  };
  if (auto r = c->module_->NewEventChannel("event_map", 1024, 1, handler); !r) return r.error();
  if (auto r = c->module_->NewEventChannel("exec_map", 1024, 0, handler); !r) return r.error();
  return c;
}

Client::~Client() { Stop(); }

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

ProcmonStatus Client::GetStatus() const {
  return {static_cast<int32_t>(stats_.NForks.load()), static_cast<int32_t>(stats_.NExecs.load()),
          static_cast<int32_t>(stats_.NExits.load())};
}

Result<void> Client::Start() {
  if (options_.SelfPid) (void)module_->FilterSelfPids(options_.SelfPid);
  (void)module_->SetKernelVersion();
  (void)module_->SetBpfDebug();
  (void)SetUpFiltering();
  (void)module_->EnableEvent(0);
  // The task-list walk has nothing to feed yet: its trigger stays off rather
  // than run on every chmod of the host.
  module_->DetachProbeByName("qor_sched_proc_tasklist");
  module_->DetachProbeByName("qor_raw_sys_enter_chmod_tasklist");
  auto r = module_->AttachProbes();
  module_->Start();
  // The first clock reading; the clock probes are detached after it.
  (void)timekeeper_->UpdateRequest();
  return r;
}

void Client::Stop() {
  if (!module_) return;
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

bool Client::IsSelf(int32_t pid, int32_t ppid) const {
  if (!options_.SelfPid) return false;
  if (pid == int32_t(options_.SelfPid) || ppid == int32_t(options_.SelfPid)) return true;
  // Deeper descendants: walk the parent chain in /proc.
  int32_t cur = ppid;
  for (int i = 0; i < 15 && cur > 1; ++i) {
    FILE* f = fopen(("/proc/" + std::to_string(cur) + "/stat").c_str(), "r");
    if (!f) return false;
    char buf[512] = {};
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    std::string_view s(buf, n);
    auto close = s.rfind(')');
    if (close == std::string_view::npos) return false;
    int parent = 0;
    if (sscanf(buf + close + 2, "%*c %d", &parent) != 1) return false;
    if (parent == int32_t(options_.SelfPid)) return true;
    cur = parent;
  }
  return false;
}

void Client::Post(int32_t type, ep::EventData data, const ep::Process& process) {
  if (!options_.Sink) return;
  auto e = std::make_unique<ep::Event>();
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  e->mutable_time()->set_seconds(now.tv_sec);
  e->mutable_time()->set_nanos(now.tv_nsec);
  e->set_event_type(type);
  *e->mutable_process() = process;
  *e->mutable_data() = std::move(data);
  options_.Sink->PostEvent(std::move(e));
}

void Client::processEvent(const bpf::RawBPFEvent& event) {
  RecordView r(event.bytes);
  uint32_t type = r.Get<uint32_t>(offsetof(qor_event_header, type));
  switch (type) {
    case EVENT_TYPE_PROCESS_EXEC: return onExec(event.bytes);
    case EVENT_TYPE_PROCESS_FORK: return onFork(event.bytes);
    case EVENT_TYPE_PROCESS_EXIT: return onExit(event.bytes);
    case EVENT_TYPE_PROCESS_CREDS_CHANGED: return onCredsChanged(event.bytes);
    case EVENT_TYPE_PROCESS_MMAP: return onMmap(event.bytes);
    case EVENT_TYPE_PROCESS_MPROTECT: return onMprotect(event.bytes);
    default:
      // Only a corrupted record can carry another type: dropped, not fatal.
      Err("Procmon event error: Unknown event type: {}", type);
  }
}

void Client::onExec(std::string_view rec) {
  bpf::ProcessExecAdapter a{RecordView(rec)};
  ep::Process base;
  std::optional<ep::Process> ended;
  ep::Process target = bpf::ProcessMessage(a);
  {
    std::lock_guard lock(mu_);
    auto it = images_.find(a.GetPid());
    if (it != images_.end()) {
      Image old = std::move(it->second);
      images_.erase(it);
      bool last = old.group->fetch_sub(1) <= 1;
      if (old.executed) {
        base = old.process;
        if (last) ended = old.process;
      } else {
        auto parent = images_.find(old.process.parent_process_id());
        if (parent != images_.end()) base = parent->second.process;
        else base.set_process_id(old.process.parent_process_id());
      }
    } else {
      // Per-event lines are formatted only when asked for.
      if (module_->DebugEnabled()) Debug("Untracked fork for process {}", a.GetPid());
      auto parent = images_.find(a.GetPPid());
      if (parent != images_.end()) base = parent->second.process;
      else base.set_process_id(a.GetPPid());
    }
    if (IsSelf(a.GetPid(), a.GetPPid())) return;
    target.set_parent_process_id(base.process_id());
    images_[a.GetPid()] = Image{target, true, std::make_shared<std::atomic<int>>(1)};
  }
  ep::EventData data;
  auto* exec = data.mutable_process_exec();
  *exec->mutable_target() = target;
  exec->mutable_group_info()->set_group_id(a.GetPGid());
  exec->mutable_group_info()->set_session_id(a.GetSid());
  stats_.NExecs++;
  Post(kProcessExec, std::move(data), base);
  if (ended) {
    if (module_->DebugEnabled()) Debug("Sending virtial exit signal for process {}", ended->process_id());
    ep::EventData exit;
    exit.mutable_process_exit();
    Post(kProcessExit, std::move(exit), *ended);
  }
}

void Client::onFork(std::string_view rec) {
  RecordView r(rec);
  bpf::ProcessHeaderAdapter a{r};
  int32_t parent_tgid = r.Get<int32_t>(offsetof(qor_fork_event, parent_tgid));
  int32_t child_tgid = r.Get<int32_t>(offsetof(qor_fork_event, child_tgid));
  if (child_tgid == parent_tgid || IsSelf(a.GetPid(), a.GetPPid())) return;
  std::lock_guard lock(mu_);
  auto it = images_.find(parent_tgid);
  if (it == images_.end()) {
    it = images_.emplace(parent_tgid, Image{bpf::ProcessMessage(a), false, std::make_shared<std::atomic<int>>(1)}).first;
  }
  Image copy{it->second.process, false, it->second.group};
  copy.process.set_process_id(child_tgid);
  copy.process.set_parent_process_id(parent_tgid);
  copy.group->fetch_add(1);
  images_[child_tgid] = std::move(copy);
  stats_.NForks++;
}

void Client::onExit(std::string_view rec) {
  RecordView r(rec);
  bpf::ProcessHeaderAdapter a{r};
  if (a.GetTid() != a.GetPid() || IsSelf(a.GetPid(), a.GetPPid())) return;
  int32_t code = r.Get<int32_t>(offsetof(qor_exit_event, error_code));
  bool fork_no_exec = r.Get<uint32_t>(offsetof(qor_exit_event, fork_no_exec)) != 0;
  ep::Process process;
  bool finished = true;
  {
    std::lock_guard lock(mu_);
    auto it = images_.find(a.GetPid());
    if (it == images_.end()) {
      process = bpf::ProcessMessage(a);
    } else {
      process = it->second.process;
      finished = it->second.group->fetch_sub(1) <= 1;
      images_.erase(it);
    }
  }
  stats_.NExits++;
  if (!finished || fork_no_exec || (a.GetFlags() & QOR_PF_KTHREAD)) return;
  ep::EventData data;
  data.mutable_process_exit()->set_exit_code(code);
  Post(kProcessExit, std::move(data), process);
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

void Client::onCredsChanged(std::string_view rec) {
  RecordView r(rec);
  bpf::ProcessHeaderAdapter a{r};
  ep::EventData data;
  auto* cc = data.mutable_process_credentials_changed();
  *cc->mutable_new_linux() = CredsAt(r, offsetof(qor_creds_event, new_creds));
  *cc->mutable_old_linux() = CredsAt(r, offsetof(qor_creds_event, old_creds));
  cc->mutable_new_user()->set_identifier(cc->new_linux().euid());
  cc->mutable_old_user()->set_identifier(cc->old_linux().euid());
  Post(kProcessCredsChanged, std::move(data), bpf::ProcessMessage(a));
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

void Client::onMmap(std::string_view rec) {
  RecordView r(rec);
  RecordView file = r.Sub(offsetof(qor_mmap_event, file), sizeof(qor_file_info));
  if (file.Get<uint64_t>(offsetof(qor_file_info, inode)) == 0) return;
  std::string path = bpf::FilePath(file);
  if (path.size() >= 3 && path.ends_with(".so")) return;
  bpf::ProcessHeaderAdapter a{r};
  ep::EventData data;
  auto* m = data.mutable_process_mmap();
  *m->mutable_source() = bpf::FileMessage(file);
  *m->mutable_protection() = Protection(r.Get<uint64_t>(offsetof(qor_mmap_event, protection)));
  *m->mutable_flags() = newMmapFlags(r.Get<uint64_t>(offsetof(qor_mmap_event, flags)));
  m->set_address(static_cast<int64_t>(r.Get<uint64_t>(offsetof(qor_mmap_event, address))));
  m->set_length(static_cast<int64_t>(r.Get<uint64_t>(offsetof(qor_mmap_event, length))));
  m->set_offset(static_cast<int64_t>(r.Get<uint64_t>(offsetof(qor_mmap_event, offset))));
  Post(kProcessMmap, std::move(data), bpf::ProcessMessage(a));
}

void Client::onMprotect(std::string_view rec) {
  RecordView r(rec);
  RecordView file = r.Sub(offsetof(qor_mprotect_event, file), sizeof(qor_file_info));
  if (file.Get<uint64_t>(offsetof(qor_file_info, inode)) == 0) return;
  bpf::ProcessHeaderAdapter a{r};
  ep::EventData data;
  auto* m = data.mutable_process_mprotect();
  *m->mutable_source() = bpf::FileMessage(file);
  *m->mutable_protection() = Protection(r.Get<uint64_t>(offsetof(qor_mprotect_event, protection)));
  *m->mutable_old_protection() = Protection(r.Get<uint64_t>(offsetof(qor_mprotect_event, old_protection)));
  m->set_address(static_cast<int64_t>(r.Get<uint64_t>(offsetof(qor_mprotect_event, address))));
  m->set_length(static_cast<int64_t>(r.Get<uint64_t>(offsetof(qor_mprotect_event, length))));
  Post(kProcessMprotect, std::move(data), bpf::ProcessMessage(a));
}

}  // namespace travik::procmon
