#include "edr/plugins/procmon/scanner.h"

#include <bpf/libbpf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "edr/core/log.h"
#include "edr/plugins/bpf/include/qor_records.h"
#include "edr/plugins/bpf/record_view.h"

namespace travik::procmon {
using namespace ::travik::log;
namespace ep = qor::xdr::endpoint;

namespace {

// Both variants of the walk's trigger; only the one the module loaded is known to it.
constexpr const char* kTriggerProbes[] = {"qor_sched_proc_tasklist", "qor_raw_sys_enter_chmod_tasklist"};

Result<void> WriteEntry(bpf_object* module, const char* map_name, uint64_t value) {
  bpf_map* map = bpf_object__find_map_by_name(module, map_name);
  if (!map) return Error(fmt::format("map {} not found", map_name));
  int key = 0;
  if (bpf_map__update_elem(map, &key, sizeof(key), &value, sizeof(value), BPF_ANY) != 0)
    return ErrnoError(fmt::format("update {}", map_name), errno);
  return Ok();
}

}  // namespace

Result<uint64_t> KernelSymbolAddress(const std::filesystem::path& kallsyms, std::string_view name) {
  std::ifstream in(kallsyms);
  if (!in) return ErrnoError("open " + kallsyms.string(), errno);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string addr, type, sym, owner;
    if (!(fields >> addr >> type >> sym) || sym != name) continue;
    if (fields >> owner) continue;  // "[module]": not the core kernel's
    uint64_t v = std::strtoull(addr.c_str(), nullptr, 16);
    if (v == 0) return Error(fmt::format("symbol {} has no address (kernel pointers hidden)", name));
    return v;
  }
  return Error(fmt::format("symbol {} not found in {}", name, kallsyms.string()));
}

DiscoveredProcess::DiscoveredProcess(bpf::ProcessHeaderAdapter header, std::optional<state::PsProcessAdapter> ps,
                                     std::filesystem::path proc)
    : header_(header), ps_(std::move(ps)), proc_(std::move(proc)) {}

state::TimePoint DiscoveredProcess::GetCreateTime() const {
  return state::TimePoint(
      std::chrono::duration_cast<state::TimePoint::duration>(std::chrono::nanoseconds(header_.GetCreateTimeRaw())));
}

int32_t DiscoveredProcess::GetSessionId() const { return state::GetProcessSession(proc_, header_.GetPid()); }

std::string DiscoveredProcess::GetCli() const {
  if (ps_ && header_.GetSelfExecId() != 0) return ps_->GetCli();
  return header_.GetCli();
}

Result<std::unique_ptr<ProcessScanner>> ProcessScanner::NewProcessScanner(bpf::BPFClient* client,
                                                                          std::shared_ptr<SystemState> state,
                                                                          std::filesystem::path working_dir,
                                                                          PostTreeEvent post) {
  // Kernels built without data symbols do not list init_task: the kernel
  // program then starts the walk at the scanner's own process and says where.
  auto init = KernelSymbolAddress(state->Paths().proc / "kallsyms", "init_task");
  if (!init) Debug("Process scanner: {}; the walk starts at the scanner", init.error().message());
  std::unique_ptr<ProcessScanner> s(new ProcessScanner());
  s->client_ = client;
  s->state_ = std::move(state);
  s->initTask_ = init ? *init : 0;
  s->working_dir_ = std::move(working_dir);
  s->post_ = std::move(post);
  return s;
}

ProcessScanner::~ProcessScanner() { Close(); }

void ProcessScanner::Close() {
  if (ch_) ch_->Close();
  std::lock_guard lk(mu_);
  closed_ = true;
  cv_.notify_all();
}

Result<void> ProcessScanner::updateCurrentTask(uint64_t position) {
  if (auto r = WriteEntry(client_->Module(), "current_task_address", position); !r) return r;
  lastTask_ = position;
  return Ok();
}

Result<void> ProcessScanner::CreateEventChannel() {
  if (auto r = WriteEntry(client_->Module(), "init_task_address", initTask_); !r) return r;
  if (auto r = updateCurrentTask(0); !r) return r;
  auto ch = bpf::EventChannel::NewPerfChannel(
      client_->Module(), "tasklist_map", 4096,
      [this](std::string_view rec) {
        std::lock_guard lk(mu_);
        records_.emplace_back(rec);
        cv_.notify_all();
      },
      [this](uint64_t n) {
        std::lock_guard lk(mu_);
        lost_ += n;
        cv_.notify_all();
      });
  if (!ch) return ch.error();
  ch_ = std::move(*ch);
  ch_->Start(300);
  return Ok();
}

void ProcessScanner::SetTrigger(bool on) {
  for (const char* name : kTriggerProbes) {
    if (on) client_->AttachProbeByName(name);
    else client_->DetachProbeByName(name);
  }
}

void ProcessScanner::Scan(std::stop_token stop) {
  const auto control = working_dir_ / kControlFileName;
  int fd = ::open(control.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    Err("Failed to create control file: {}", ErrnoError("open " + control.string(), errno).message());
    SetTrigger(false);
    return;
  }
  ::close(fd);
  // The trigger runs on every chmod of the host: on only while we walk.
  SetTrigger(true);
  int calls = 0;
  bool done = false;
  std::unique_lock lk(mu_);
  while (!done) {
    if (stop.stop_requested() || closed_) break;
    if (lost_) {
      Debug("Process scanner channel lost {} events", lost_);
      lost_ = 0;
    }
    if (!records_.empty()) {
      std::string rec = std::move(records_.front());
      records_.pop_front();
      lk.unlock();
      done = onDiscoverEvent(rec);
      lk.lock();
      continue;
    }
    if (cv_.wait_for(lk, std::chrono::milliseconds(1), [&] { return !records_.empty() || lost_ || closed_; }))
      continue;
    lk.unlock();
    (void)::chmod(control.c_str(), 0600);
    lk.lock();
    if (++calls >= kScannerMaxCalls) {
      Debug("Scanner max calls reached: {}", calls);
      break;
    }
  }
  lk.unlock();
  SetTrigger(false);
  if (done) {
    (void)createProcesses();
    Debug("Process scanner exited");
    return;
  }
  fell_back_ = true;
  Debug("Process scanner did not scan processes successfully, fallback to procfs");
  if (auto r = state_->ReloadProcesses(); !r) Err("Unable to reload processes: {}", r.error().message());
}

bool ProcessScanner::onDiscoverEvent(std::string_view record) {
  bpf::RecordView r(record);
  const int32_t n = std::clamp(r.Get<int32_t>(offsetof(qor_tasklist_event, n_tasks)), 0, QOR_TASKLIST_SLOTS);
  for (int32_t i = 0; i < n; ++i) {
    const size_t at = offsetof(qor_tasklist_event, headers) + i * sizeof(qor_event_header);
    uint64_t magic = r.Get<uint64_t>(at + offsetof(qor_event_header, magic));
    if (magic != QOR_BPF_MAGIC) {
      Err("Received corrupted BPF event from tasklist hook, magic: {:04X}", magic);
      break;
    }
  }
  if (initTask_ == 0) {
    bpf_map* map = bpf_object__find_map_by_name(client_->Module(), "init_task_address");
    int key = 0;
    uint64_t start = 0;
    if (map && bpf_map__lookup_elem(map, &key, sizeof(key), &start, sizeof(start), 0) == 0) initTask_ = start;
  }
  const uint64_t last = r.Get<uint64_t>(offsetof(qor_tasklist_event, last_task_address));
  if (scannedTasks_.count(last)) return false;
  scannedTasks_.emplace(last, std::string(record));
  if (last != initTask_) return false;
  Debug("Process scanning complete, all events received");
  SetTrigger(false);
  completed_ = true;
  return true;
}

Result<void> ProcessScanner::createProcesses() {
  std::vector<std::unique_ptr<DiscoveredProcess>> found;
  const auto proc = state_->Paths().proc;
  for (const auto& [position, rec] : scannedTasks_) {
    bpf::RecordView r(rec);
    const int32_t n = std::clamp(r.Get<int32_t>(offsetof(qor_tasklist_event, n_tasks)), 0, QOR_TASKLIST_SLOTS);
    for (int32_t i = 0; i < n; ++i) {
      bpf::ProcessHeaderAdapter header(
          r.Sub(offsetof(qor_tasklist_event, headers) + i * sizeof(qor_event_header), sizeof(qor_event_header)));
      std::optional<state::PsProcessAdapter> ps;
      if (auto live = state_->Proc().Open(header.GetPid())) ps = state::NewPsProcessAdapter(*live);
      found.push_back(std::make_unique<DiscoveredProcess>(header, std::move(ps), proc));
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a->GetPid() < b->GetPid(); });
  const bool debug = client_->DebugEnabled();
  size_t count = 0;
  for (const auto& p : found) {
    if (debug) {
      const std::string cli = p->GetCli();
      if (p->GetPid() == 0) {
        Debug("PROCESS_DISCOVER: {}: tgid {}, pid {}, parent {}, exec_id {}, parent_exec_id {} [init_task]", cli,
              p->GetPid(), p->GetTid(), p->GetPPid(), p->GetSelfExecId(), p->GetParentExecId());
      } else if (p->GetFlags() & QOR_PF_KTHREAD) {
        Debug("PROCESS_DISCOVER: {}: tgid {}, parent {} [kthread]", cli, p->GetPid(), p->GetPPid());
        continue;  // kernel threads are left out of the model when listed
      } else if (p->GetTid() == p->GetPid()) {
        Debug("PROCESS_DISCOVER: {}: tgid {}, parent {}, exec_id {}, parent_exec_id {} [process]", cli, p->GetPid(),
              p->GetPPid(), p->GetSelfExecId(), p->GetParentExecId());
      } else {
        Debug("PROCESS_DISCOVER: {}: tgid {}, tid {}, parent {}, exec_id {} [thread]", cli, p->GetPid(), p->GetTid(),
              p->GetPPid(), p->GetSelfExecId());
      }
    }
    state_->GetProcess(*p, state::OptionCreate | state::OptionRefresh | state::OptionUpdateExecId);
    ++count;
  }
  discovered_ = count;
  Debug("Process scanner: {} processes discovered", count);
  if (post_) {
    for (auto& args : state_->GetProcessTreeEvents()) {
      ep::EventData data;
      *data.mutable_process_exec() = std::move(args.ExecEvent);
      post_(&data, &args.Parent);
    }
  }
  return Ok();
}

}  // namespace travik::procmon
