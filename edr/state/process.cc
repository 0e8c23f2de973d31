#include "edr/state/process.h"

#include "edr/state/system_state.h"

namespace travik::state {

Process::Process(pb::Process message, std::weak_ptr<SystemState> system, std::shared_ptr<StateCounters> counters)
    : endpoint_(std::move(message)),
      system_(std::move(system)),
      files_(std::make_shared<FileTable>()),
      counters_(std::move(counters)) {}

Process::~Process() {
  if (counters_) counters_->Finalized.fetch_add(1);
}

std::filesystem::path Process::ProcRoot() const {
  auto sys = system_.lock();
  return sys ? sys->Proc().Root() : DefaultHostPaths().proc;
}

std::shared_ptr<Process> Process::Copy() const {
  if (group_) group_->Count.fetch_add(1);
  auto copy = std::make_shared<Process>(endpoint_, system_, counters_);
  {
    std::shared_lock lk(net_conns_lock_);
    copy->net_conns_ = net_conns_;
  }
  copy->files_ = files_;
  copy->mark_.store(mark_.load());
  copy->group_ = group_;
  copy->Pgid = Pgid;
  copy->SessionId = SessionId;
  return copy;
}

Result<std::shared_ptr<Process>> Process::Parent() const {
  if (parent_) return parent_;
  auto sys = system_.lock();
  if (!sys) return Error("invalid argument");
  return sys->GetProcessFromPid(endpoint_.parent_process_id(), OptionCreate | OptionRefresh | OptionUpdateExecId);
}

Result<std::shared_ptr<Process>> Process::LogicalParent() const {
  if (!parent_) return Error("invalid argument");
  return parent_;
}

bool Process::HasFinished() const { return !group_ || group_->Count.load() <= 0; }

std::string Process::Cmdline() const {
  if (endpoint_.has_cmdline() && !endpoint_.cmdline().empty()) return endpoint_.cmdline();
  if (!endpoint_.image().file().path().empty()) return endpoint_.image().file().path();
  auto comm = ReadSmallFile(ProcRoot() / std::to_string(endpoint_.process_id()) / "comm");
  if (!comm || *comm == std::string(1, '\0')) return {};
  std::string text = *comm;
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

MutableProcess Process::Mutate() { return MutableProcess(shared_from_this()); }

std::shared_ptr<OpenedFile> Process::LookupOpenedFile(int32_t fd) const {
  std::shared_lock lk(files_->lock);
  auto it = files_->files.find(fd);
  return it == files_->files.end() ? nullptr : it->second;
}

std::shared_ptr<OwnedNetworkConnection> Process::LookupNetConnectionByPort(uint32_t port) const {
  std::shared_lock lk(net_conns_lock_);
  auto it = net_conns_.find(port);
  return it == net_conns_.end() ? nullptr : it->second;
}

Result<std::string> Process::GetFdPath(int32_t fd) const {
  std::error_code ec;
  auto target =
      std::filesystem::read_symlink(ProcRoot() / std::to_string(endpoint_.process_id()) / "fd" / std::to_string(fd), ec);
  if (ec) return Error("readlink fd " + std::to_string(fd) + ": " + ec.message());
  return target.string();
}

// --- OpenedFile ---

bool OpenedFile::IsReadOnly() const {
  if (!Options) return false;
  return !Options->write() && !Options->append() && !Options->truncate();
}

std::shared_ptr<const pb::Hash> OpenedFile::RememberHash(bool cache) {
  if (!endpoint_) return nullptr;
  auto owner = owner_.lock();
  auto sys = owner ? owner->System() : nullptr;
  std::shared_ptr<const pb::Hash> hash = sys ? sys->GetFileHash(endpoint_->path(), cache) : nullptr;
  std::unique_lock lk(hash_member_lock_);
  hash_member_ = hash;
  return hash;
}

bool OpenedFile::HashDiffers(const pb::Hash* hash) const {
  std::shared_lock lk(hash_member_lock_);
  if (!hash_member_) return false;
  const std::string& given = hash ? hash->data() : std::string();
  return given != hash_member_->data();
}

// --- MutableProcess ---

std::shared_ptr<OpenedFile> MutableProcess::AddOpenedFile(int32_t fd, const FileInfo* info,
                                                          std::shared_ptr<const pb::FileOpenOptions> options) {
  if (!process_) return nullptr;
  auto sys = process_->System();
  std::shared_ptr<const pb::File> file = (sys && info) ? sys->GetFile(info) : nullptr;
  auto entry = std::make_shared<OpenedFile>(std::move(file), std::move(options), process_);
  std::unique_lock lk(process_->files_->lock);
  process_->files_->files[fd] = entry;
  return entry;
}

std::shared_ptr<OpenedFile> MutableProcess::LookupOrAddOpenedFile(int32_t fd, const FileInfo* info,
                                                                  std::shared_ptr<const pb::FileOpenOptions> options) {
  if (!process_) return nullptr;
  if (auto found = process_->LookupOpenedFile(fd)) return found;
  return AddOpenedFile(fd, info, std::move(options));
}

std::shared_ptr<OpenedFile> MutableProcess::LookupOrAddOpenedFileDescriptor(
    int32_t fd, std::shared_ptr<const pb::FileOpenOptions> options) {
  if (!process_) return nullptr;
  if (auto found = process_->LookupOpenedFile(fd)) return found;
  auto path = process_->GetFdPath(fd);
  if (!path) return nullptr;
  auto sys = process_->System();
  std::shared_ptr<const pb::File> file = sys ? sys->GetFileByPath(*path) : nullptr;
  auto entry = std::make_shared<OpenedFile>(std::move(file), std::move(options), process_);
  std::unique_lock lk(process_->files_->lock);
  process_->files_->files[fd] = entry;
  return entry;
}

std::shared_ptr<OpenedFile> MutableProcess::DupFileDescriptor(int32_t old_fd, int32_t new_fd) {
  if (!process_) return nullptr;
  std::unique_lock lk(process_->files_->lock);
  auto it = process_->files_->files.find(old_fd);
  if (it == process_->files_->files.end()) return nullptr;
  auto entry = it->second;
  process_->files_->files[new_fd] = entry;
  return entry;
}

void MutableProcess::CloseOpenedFile(int32_t fd) {
  if (!process_) return;
  std::unique_lock lk(process_->files_->lock);
  process_->files_->files.erase(fd);
}

Result<void> MutableProcess::ReloadAllFiles() {
  if (!process_) return Ok();
  auto sys = process_->System();
  ProcFs proc(process_->ProcRoot());
  auto live = proc.Open(process_->EndpointProcess().process_id());
  if (!live) return live.error();
  return ReloadAllFilesFrom(*live);
}

Result<void> MutableProcess::ReloadAllFilesFrom(const LiveProcess& live) {
  if (!process_) return Ok();
  auto fds = live.OpenFds();
  if (!fds) return fds.error();
  for (const auto& fd : *fds) {
    auto info = StatFileInfoAdapter::OfPath(fd.path);
    AddOpenedFile(fd.fd, &info, nullptr);
  }
  return Ok();
}

Result<void> MutableProcess::ReloadMemoryMaps() {
  if (!process_) return Ok();
  ProcFs proc(process_->ProcRoot());
  auto live = proc.Open(process_->EndpointProcess().process_id());
  if (!live) return live.error();
  return Ok();
}

std::shared_ptr<OwnedNetworkConnection> MutableProcess::LookupOrAddNetworkConnection(const NetConnectionInfo& info) {
  if (!process_) return nullptr;
  const uint32_t port = info.GetLocalPort();
  if (auto existing = process_->LookupNetConnectionByPort(port)) {
    std::unique_lock lk(process_->net_conns_lock_);
    if (!existing->Connection.has_interface()) {
      auto iface = info.GetInterface();
      if (iface) *existing->Connection.mutable_interface() = InterfaceMessage(*iface);
    }
    return existing;
  }
  auto owned = std::make_shared<OwnedNetworkConnection>();
  owned->Connection = NewEpNetworkConnection(info);
  std::unique_lock lk(process_->net_conns_lock_);
  auto [it, inserted] = process_->net_conns_.emplace(port, owned);
  return it->second;  // a racing insert for the same port wins
}

void MutableProcess::RemoveNetworkConnection(uint32_t port) {
  if (!process_) return;
  std::unique_lock lk(process_->net_conns_lock_);
  process_->net_conns_.erase(port);
}

void MutableProcess::RemoveNetworkConnectionIf(const std::function<bool(const OwnedNetworkConnection&)>& predicate) {
  if (!process_) return;
  std::unique_lock lk(process_->net_conns_lock_);
  for (auto it = process_->net_conns_.begin(); it != process_->net_conns_.end();) {
    if (predicate(*it->second)) {
      it = process_->net_conns_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace travik::state
