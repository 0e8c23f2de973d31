#include "edr/state/system_state.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "edr/core/log.h"
#include "edr/core/run_identity.h"
#include "edr/core/utf8_text.h"
#include "edr/state/docker.h"

namespace travik {
namespace pb = qor::xdr::endpoint;
namespace lx = qor::xdr::endpoint::linux;
using state::OptionCreate;
using state::OptionKeepIdentity;
using state::OptionKeepParent;
using state::OptionRefresh;
using state::OptionReplace;
using state::OptionUpdateExecId;
using state::ProcessRef;

namespace {
// Parent chains deeper than this (only a source that reports cycles of
// parents makes them) hang under the root record instead of recursing on.
constexpr int kMaxParentDepth = 1024;
thread_local int parent_depth = 0;

// Logs who built a record, unless it came from the fork and exec handlers.
void PrintTopStackFunctions(const state::Process& record) {
  void* frames[21];
  int n = ::backtrace(frames, 21);
  char** symbols = ::backtrace_symbols(frames, n);
  if (!symbols) return;
  std::vector<std::string> names;
  for (int i = 1; i < n && names.size() < 20; ++i) {
    std::string sym = symbols[i];
    size_t open = sym.find('('), plus = sym.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) continue;
    std::string mangled = sym.substr(open + 1, plus - open - 1);
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    if (size_t args = name.find('('); args != std::string::npos) name.resize(args);
    if (size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    if (size_t sep = name.rfind("::"); sep != std::string::npos) name = name.substr(sep + 2);
    if (size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    names.push_back(name);
  }
  std::free(symbols);
  for (const auto& name : names) {
    if (name == "onFork" || name == "onExec" || name == "OnFork" || name == "OnExec") return;
  }
  log::Debug("New process (pid {}, uuid {}), call history: {}", record.EndpointProcess().process_id(),
             record.EndpointProcess().process_uuid(), fmt::join(names, "-"));
}
}  // namespace

std::shared_ptr<SystemState> NewSystemState(pb::HashType hash_type, state::StateOptions options) {
  return std::make_shared<SystemState>(hash_type, std::move(options));
}

SystemState::SystemState(pb::HashType hash_type, state::StateOptions options)
    : options_(std::move(options)),
      proc_(options_.paths.proc),
      boot_id_(options_.boot_id.empty() ? BootId() : options_.boot_id),
      processes_(std::make_unique<Table>(options_.table_size)),
      image_hash_type_(hash_type),
      mounts_(options_.paths.proc / "self" / "mountinfo") {
  removal_thread_ = std::jthread([this](std::stop_token stop) { RemovalLoop(stop); });
}

SystemState::~SystemState() {
  removal_thread_.request_stop();
  removal_cv_.notify_all();
  if (removal_thread_.joinable()) removal_thread_.join();
}

size_t SystemState::ProcessCount() const {
  std::shared_lock lk(processes_lock_);
  return processes_->Len();
}

std::string SystemState::GenerateProcessUuid(const state::ProcessInfo& info) const {
  const int32_t pid = info.GetPid();
  const int64_t start =
      std::chrono::duration_cast<std::chrono::seconds>(info.GetCreateTime().time_since_epoch()).count();
  const uint64_t exec_id = info.GetSelfExecId();
  std::string data(16, '\0');
  data += boot_id_;
  auto put_le = [&data](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put_le(static_cast<uint32_t>(pid), 4);
  put_le(static_cast<uint64_t>(start), 8);
  put_le(exec_id, 8);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  digest[6] = (digest[6] & 0x0F) | 0x50;
  digest[8] = (digest[8] & 0x3F) | 0x80;
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02X}", digest[i]);
  }
  if (DebugEnabled()) {
    log::Debug("Generating new UUID for process {} (boot_id {}, pid {}, create_time {}, exec_id {}) ~~> {}", pid,
               boot_id_, pid, start, exec_id, text);
  }
  return text;
}

pb::Process SystemState::NewEpProcess(const state::ProcessInfo& info) {
  pb::Process m;
  const int32_t pid = info.GetPid();
  const int32_t ppid = info.GetPPid();
  const auto start = info.GetCreateTime();
  const std::string exe = info.GetExe();
  auto user = GetUser(info.GetEUid(), OptionCreate);
  auto group = GetGroup(info.GetEGid());
  std::string env = info.GetEnv();
  std::string cli = info.GetCli();
  if (cli.empty() || env.empty()) {
    if (auto live = proc_.Open(pid)) {
      if (cli.empty()) {
        if (auto args = live->Cmdline()) cli = fmt::format("{}", fmt::join(*args, " "));
      }
      if (env.empty()) {
        if (auto entries = live->Environ()) env = fmt::format("{}", fmt::join(*entries, " "));
      }
    }
  }
  m.set_process_id(pid);
  m.set_parent_process_id(ppid);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
  m.mutable_start_time()->set_seconds(ns / 1'000'000'000);
  m.mutable_start_time()->set_nanos(static_cast<int32_t>(ns % 1'000'000'000));
  if (auto image = GetImageByPath(exe)) *m.mutable_image() = std::move(*image);
  m.set_session_id(info.GetSessionId());
  if (user && *user) *m.mutable_user() = **user;
  if (group) *m.mutable_group() = *group;
  m.set_environment(ValidUtf8(env));
  m.set_cmdline(ValidUtf8(cli));
  InitPlatformProcessData(&m, info);
  return m;
}

ProcessRef NewProcess(SystemState& st, const state::ProcessInfo& info) {
  auto record = std::make_shared<state::Process>(st.NewEpProcess(info), st.weak_from_this(), st.counters_);
  if (st.DebugEnabled()) {
    PrintTopStackFunctions(*record);
  }
  if (record->EndpointProcess().cmdline().empty()) record->MutableEndpoint().set_cmdline(ValidUtf8(record->Cmdline()));
  const int32_t pid = info.GetPid();
  if (pid != 0) {
    int32_t ppid = info.GetPPid();
    // A source that names the process as its own parent would make the
    // lookup below build this very record again, endlessly.
    if (ppid == pid || parent_depth >= kMaxParentDepth) ppid = 0;
    ++parent_depth;
    auto parent = st.GetProcessByPid(ppid, OptionCreate);
    --parent_depth;
    if (parent) record->SetParent(*parent);
  }
  record->SelfExecId.store(info.GetSelfExecId());
  if (const auto& parent = record->ParentLink()) {
    record->MutableEndpoint().set_parent_process_uuid(parent->EndpointProcess().process_uuid());
    const uint64_t exec_id = record->SelfExecId.load();
    if (exec_id != 0 && exec_id == parent->SelfExecId.load() && parent->Group()) {
      parent->Group()->Count.fetch_add(1);
      record->SetGroup(parent->Group());
      record->MutableEndpoint().set_process_uuid(parent->EndpointProcess().process_uuid());
    } else {
      record->MutableEndpoint().set_process_uuid(st.GenerateProcessUuid(info));
      record->SetGroup(std::make_shared<state::ProcessGroup>());
    }
  }
  record->Pgid = info.GetPGid();
  record->SessionId = info.GetSessionId();
  st.CheckAndFillEpProcessContainer(record);
  if (auto live = st.proc_.Open(record->EndpointProcess().process_id())) {
    (void)record->Mutate().ReloadAllFilesFrom(*live);
  }
  st.counters_->Tracked.fetch_add(1);
  return record;
}

ProcessRef SystemState::GetProcess(const state::ProcessInfo& info, GetOption options) {
  std::optional<ProcessRef> found;
  {
    std::shared_lock lk(processes_lock_);
    found = processes_->Get(info.GetPid());
  }
  if (!found) {
    if (!(options & OptionCreate)) return nullptr;
    ProcessRef built = NewProcess(*this, info);
    ProcessRef result;
    {
      std::unique_lock lk(processes_lock_);
      const int32_t pid = built->EndpointProcess().process_id();
      if (auto raced = processes_->Get(pid)) {
        result = *raced;
      } else {
        processes_->Add(pid, built);
        result = built;
      }
    }
    if (DebugEnabled()) log::Debug("New process \"{}\" created with pid {}", result->Cmdline(), info.GetPid());
    return result;
  }
  ProcessRef record = *found;
  if (!(options & (OptionReplace | OptionRefresh | OptionUpdateExecId))) return record;
  if (options & (OptionRefresh | OptionUpdateExecId)) {
    if (uint64_t exec_id = info.GetSelfExecId(); exec_id != 0) record->SelfExecId.store(exec_id);
  }
  if (!(options & OptionReplace)) return record;
  ProcessRef replacement = NewProcess(*this, info);
  // Identity is carried over before the record is shared, so no reader sees
  // it change.
  if (options & OptionKeepParent) {
    replacement->MutableEndpoint().set_parent_process_id(record->EndpointProcess().parent_process_id());
    replacement->MutableEndpoint().set_parent_process_uuid(record->EndpointProcess().parent_process_uuid());
  }
  if (options & OptionKeepIdentity) {
    replacement->MutableEndpoint().set_process_uuid(record->EndpointProcess().process_uuid());
    replacement->MutableEndpoint().set_process_id(record->EndpointProcess().process_id());
  }
  {
    std::unique_lock lk(processes_lock_);
    processes_->Add(info.GetPid(), replacement);
  }
  if (DebugEnabled()) {
    log::Debug("Process overridden \"{}\" created with pid {}", replacement->EndpointProcess().image().file().path(),
               info.GetPid());
  }
  return replacement;
}

Result<ProcessRef> SystemState::GetProcessByPid(int32_t pid, GetOption options) {
  {
    std::shared_lock lk(processes_lock_);
    if (auto found = processes_->Get(pid)) return *found;
  }
  if (options & OptionCreate) return GetProcessFromPid(pid, options);
  return Error(fmt::format("process with pid {} does not exist", pid));
}

ProcessRef SystemState::GetProcessFromPid(int32_t pid, GetOption options) {
  if (auto live = proc_.Open(pid)) return GetProcess(state::NewPsProcessAdapter(*live), options);
  return GetProcess(state::EmptyProcessAdapter(pid), options);
}

ProcessRef SystemState::CloneProcess(int32_t child_pid, const ProcessRef& parent) {
  std::unique_lock lk(processes_lock_);
  if (processes_->Get(child_pid) && DebugEnabled()) {
    log::Debug("CloneProcess found an existing process at pid {}", child_pid);
  }
  ProcessRef copy = parent->Copy();
  copy->SetParent(parent);
  copy->SelfExecId.store(parent->SelfExecId.load());
  copy->MutableEndpoint().set_process_id(child_pid);
  copy->MutableEndpoint().set_parent_process_id(parent->EndpointProcess().process_id());
  copy->SetMark(state::ProcessMarkNone);
  processes_->Add(child_pid, copy);
  counters_->Tracked.fetch_add(1);
  return copy;
}

ProcessRef SystemState::MutateOnExec(const ProcessRef& base, const state::ProcessInfo& info) {
  ProcessRef record = NewProcess(*this, info);
  record->SetMark(state::ProcessMarkExecuted);
  // The new image is its own logical process, whatever NewProcess chose: leave
  // a group it joined so that group's count stays true.
  if (auto old = record->Group(); old && record->ParentLink() && old == record->ParentLink()->Group()) {
    old->Count.fetch_sub(1);
  }
  record->SetParent(base);
  record->SetGroup(std::make_shared<state::ProcessGroup>());
  if (base) {
    record->MutableEndpoint().set_parent_process_id(base->EndpointProcess().process_id());
    record->MutableEndpoint().set_parent_process_uuid(base->EndpointProcess().process_uuid());
  }
  counters_->Executed.fetch_add(1);
  std::unique_lock lk(processes_lock_);
  processes_->Add(info.GetPid(), record);
  return record;
}

void SystemState::DeleteProcessByPid(int32_t pid) {
  std::unique_lock lk(processes_lock_);
  if (auto found = processes_->Get(pid)) {
    if (auto group = (*found)->Group()) group->Count.fetch_sub(1);
    (*found)->SetMark(state::ProcessMarkDeleted);
    if (DebugEnabled()) log::Debug("Process {} was marked for deletion", pid);
  }
  ScheduleRemoval(pid);
}

void SystemState::ScheduleRemoval(int32_t pid) {
  {
    std::lock_guard lk(removal_mu_);
    removals_.emplace_back(std::chrono::steady_clock::now() + options_.removal_delay, pid);
  }
  removal_cv_.notify_all();
}

void SystemState::RemovalLoop(std::stop_token stop) {
  std::unique_lock lk(removal_mu_);
  while (!stop.stop_requested()) {
    if (removals_.empty()) {
      removal_cv_.wait(lk, stop, [this] { return !removals_.empty(); });
      continue;
    }
    auto [due, pid] = removals_.front();
    if (std::chrono::steady_clock::now() < due) {
      removal_cv_.wait_until(lk, stop, due, [] { return false; });
      continue;
    }
    removals_.pop_front();
    lk.unlock();
    {
      std::unique_lock table_lk(processes_lock_);
      if (processes_->Remove(pid) && DebugEnabled()) log::Debug("Process {} was asynchronously removed", pid);
    }
    lk.lock();
  }
}

Result<void> SystemState::DeleteProcessByPidSync(int32_t pid) {
  if (pid <= 0) {
    Error err(fmt::format("Got invalid process pid to delete from state: {}", pid));
    log::Err("{}", err.message());
    return err;
  }
  std::unique_lock lk(processes_lock_);
  if (auto found = processes_->Get(pid)) {
    if (auto group = (*found)->Group()) group->Count.fetch_sub(1);
    processes_->Remove(pid);
  }
  return Ok();
}

Result<void> SystemState::ReloadProcesses() {
  log::Info("Reloading process list");
  {
    std::unique_lock lk(processes_lock_);
    processes_ = std::make_unique<Table>(options_.table_size);
  }
  ProcessRef root = NewProcess(*this, state::EmptyProcessAdapter(0));
  root->MutableEndpoint().set_parent_process_uuid(root->EndpointProcess().process_uuid());
  {
    std::unique_lock lk(processes_lock_);
    processes_->Add(0, root);
  }
  auto live = proc_.List();
  if (!live) return live.error();
  std::sort(live->begin(), live->end(), [](const auto& a, const auto& b) { return a.Pid() < b.Pid(); });
  for (const auto& p : *live) {
    GetProcess(state::NewPsProcessAdapter(p), OptionCreate | OptionRefresh | OptionUpdateExecId);
  }
  return Ok();
}

Result<void> SystemState::ReloadMounts() {
  log::Info("Reloading mount list");
  {
    std::unique_lock lk(volume_cache_lock_);
    volume_cache_.clear();
  }
  return mounts_.Refresh();
}

void SystemState::Reload() {
  if (auto r = ReloadProcesses(); !r) log::Err("Unable to reload processes: {}", r.error().message());
  if (auto r = ReloadMounts(); !r) log::Err("Unable to update mount info: {}", r.error().message());
}

// --- Process tree at start ---

std::vector<state::ExecEventArgs> SystemState::GetProcessTreeEvents() {
  struct Node {
    ProcessRef process;
    std::vector<Node*> children;
  };
  std::unique_lock lk(processes_lock_);
  std::map<int32_t, std::unique_ptr<Node>> nodes;
  auto node_of = [&nodes](const ProcessRef& record) {
    auto& slot = nodes[record->EndpointProcess().process_id()];
    if (!slot) slot = std::make_unique<Node>(Node{record, {}});
    return slot.get();
  };
  for (const ProcessRef& record : processes_->Values()) {
    if (!record->ParentLink()) continue;
    // A record that replaced its parent at the same pid (a second exec) hangs
    // under its nearest ancestor with another pid.
    const int32_t pid = record->EndpointProcess().process_id();
    ProcessRef parent = record->ParentLink();
    for (int hops = 0; parent && parent->EndpointProcess().process_id() == pid && hops < kMaxParentDepth; ++hops) {
      parent = parent->ParentLink();
    }
    if (!parent || parent->EndpointProcess().process_id() == pid) continue;
    Node* parent_node = node_of(parent);
    Node* own = node_of(record);
    parent_node->children.push_back(own);
  }
  std::vector<state::ExecEventArgs> events;
  auto root = nodes.find(0);
  if (root == nodes.end()) return events;
  // Depth first, parents before children; a node is entered once, so cycles
  // of reused pids end and every pid yields at most one event.
  std::unordered_set<const Node*> entered{root->second.get()};
  std::vector<std::pair<const Node*, size_t>> stack{{root->second.get(), 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next >= node->children.size()) {
      stack.pop_back();
      continue;
    }
    const Node* child = node->children[next++];
    if (!entered.insert(child).second) continue;
    state::ExecEventArgs args;
    const pb::Process& target = child->process->EndpointProcess();
    *args.ExecEvent.mutable_target() = target;
    args.ExecEvent.set_arguments(target.cmdline());
    args.ExecEvent.set_environment(target.environment());
    args.ExecEvent.set_raw_arguments(target.cmdline());
    args.ExecEvent.set_raw_environment(target.environment());
    args.ExecEvent.mutable_group_info()->set_group_id(child->process->Pgid);
    args.ExecEvent.mutable_group_info()->set_session_id(child->process->SessionId);
    args.Parent = node->process->EndpointProcess();
    events.push_back(std::move(args));
    stack.emplace_back(child, 0);
  }
  return events;
}

// --- Namespaces and containers ---

lx::Namespaces SystemState::GetRootNamespaces() {
  {
    std::shared_lock lk(root_ns_cache_lock_);
    if (root_ns_cache_) return *root_ns_cache_;
  }
  lx::Namespaces ns = state::ReadNamespacesFor(proc_.Root(), 1);
  std::unique_lock lk(root_ns_cache_lock_);
  if (!root_ns_cache_) root_ns_cache_ = ns;
  return *root_ns_cache_;
}

lx::NamespacesDiff SystemState::NsDiff(const lx::Namespaces* a, const lx::Namespaces* b) {
  static const lx::Namespaces kZero;
  const lx::Namespaces& x = a ? *a : kZero;
  const lx::Namespaces& y = b ? *b : kZero;
  auto changed = [](uint32_t p, uint32_t q) { return p != 0 && q != 0 && p != q; };
  lx::NamespacesDiff d;
  d.set_cgroup(changed(x.cgroup(), y.cgroup()));
  d.set_ipc(changed(x.ipc(), y.ipc()));
  d.set_mnt(changed(x.mnt(), y.mnt()));
  d.set_net(changed(x.net(), y.net()));
  d.set_pid(changed(x.pid(), y.pid()));
  d.set_pid_for_children(changed(x.pid_for_children(), y.pid_for_children()));
  d.set_time(changed(x.time(), y.time()));
  d.set_time_for_children(changed(x.time_for_children(), y.time_for_children()));
  d.set_user(changed(x.user(), y.user()));
  d.set_uts(changed(x.uts(), y.uts()));
  return d;
}

bool SystemState::MaybeContained(const pb::Process& message) {
  const lx::Namespaces* own = message.has_linux() ? &message.linux().namespaces() : nullptr;
  lx::Namespaces root = GetRootNamespaces();
  lx::NamespacesDiff d = NsDiff(&root, own);
  return d.cgroup() || d.ipc() || d.mnt() || d.net() || d.pid() || d.pid_for_children() || d.time() ||
         d.time_for_children() || d.user() || d.uts();
}

void SystemState::InitPlatformProcessData(pb::Process* message, const state::ProcessInfo& info) {
  lx::Namespaces root = GetRootNamespaces();
  std::optional<lx::Namespaces> own = info.GetNamespaces();
  lx::Process linux_part;
  *linux_part.mutable_ns_changed() = NsDiff(&root, own ? &*own : nullptr);
  if (const auto* sec = dynamic_cast<const state::ProcessLinuxSecurityInfo*>(&info)) {
    auto* ctx = linux_part.mutable_security_context();
    ctx->set_subj_user(ValidUtf8(sec->GetSubjUser()));
    ctx->set_subj_role(ValidUtf8(sec->GetSubjRole()));
    ctx->set_subj_domain(ValidUtf8(sec->GetSubjDomain()));
    ctx->set_subj_category(ValidUtf8(sec->GetSubjCategory()));
    ctx->set_subj_level(ValidUtf8(sec->GetSubjLevel()));
  }
  if (const auto* creds = dynamic_cast<const state::ProcessLinuxCredsInfo*>(&info)) {
    if (auto c = creds->GetCreds()) *linux_part.mutable_creds() = *c;
  }
  if (own) *linux_part.mutable_namespaces() = *own;
  *message->mutable_linux() = std::move(linux_part);
}

void SystemState::SetDockerClient(std::shared_ptr<state::DockerClient> client) {
  std::unique_lock lk(docker_lock_);
  docker_client_ = std::move(client);
}

void SystemState::CheckAndFillEpProcessContainer(const ProcessRef& record) {
  if (!MaybeContained(record->EndpointProcess())) return;
  std::shared_ptr<state::DockerClient> client;
  {
    std::shared_lock lk(docker_lock_);
    client = docker_client_;
  }
  if (!client) return;
  auto [container, found] = client->Contains(record);
  if (!found) return;
  *record->MutableEndpoint().mutable_linux()->mutable_docker() = container;
}

}  // namespace travik
