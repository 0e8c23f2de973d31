#include "edr/core/pending_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "edr/core/file_util.h"
#include "edr/core/log.h"

namespace travik {
namespace {

uint32_t RandomNumber() {
  static thread_local std::mt19937 rng(std::random_device{}());
  return rng();
}

}  // namespace

std::filesystem::path PendingFileUpdate::BackupPathFor() const {
  std::string path = DestPath.lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + ".bkp";
}

Result<void> PendingFileUpdate::createBackup() {
  const auto backup = BackupPathFor();
  auto owner = OwnershipOf(DestPath);
  if (!owner) return owner.error();
  if (!*owner) return ErrnoError("open " + DestPath.string(), ENOENT);
  auto contents = ReadFile(DestPath);
  if (!contents) return contents.error();
  // The old file may hold the client key and the control password: its copy
  // is its owner's alone, whatever the old file's mode was.
  if (auto copied = ReplaceFile(backup, *contents, FileOwnership{(*owner)->uid, (*owner)->gid, 0600}); !copied) {
    return copied;
  }
  log::Info("Backup created: {}", backup.string());
  backup_path_ = backup;
  original_ = **owner;
  return Ok();
}

Result<void> PendingFileUpdate::restoreBackup() {
  if (!backup_path_) return Error("Backup file is not exist");
  // The file comes back with the owner and mode it had.
  if (original_) {
    if (::chown(backup_path_->c_str(), original_->uid, original_->gid) != 0 && original_->uid != ::geteuid()) {
      return ErrnoError("chown " + backup_path_->string(), errno);
    }
    if (::chmod(backup_path_->c_str(), original_->mode) != 0) return ErrnoError("chmod " + backup_path_->string(), errno);
  }
  std::error_code ec;
  std::filesystem::rename(*backup_path_, DestPath, ec);
  if (ec) return Error(ec.message());
  (void)SyncDirectoryOf(DestPath);
  backup_path_.reset();
  return Ok();
}

Result<void> PendingFileUpdate::Commit() {
  log::Info("Commiting file update: {} -> {} (backup: {})", TmpFile.string(), DestPath.string(), StoreBackup);
  auto owner = OwnershipOf(DestPath);
  if (!owner) return owner.error();
  if (*owner && StoreBackup) {
    if (auto made = createBackup(); !made) return made;
  }
  auto fail = [&](Error err) -> Result<void> {
    if (backup_path_) {
      if (auto restored = restoreBackup(); !restored) {
        log::Err("Unable to restore backup: {}", restored.error().message());
      }
    }
    return err;
  };
  // The new contents are written beside the destination and renamed over it,
  // so a crash leaves the old file or the new one, never a truncated one. The
  // file keeps its owner and mode; a new one is 0600 whatever the umask.
  auto contents = ReadFile(TmpFile);
  if (!contents) return fail(contents.error());
  if (auto replaced = ReplaceFile(DestPath, *contents, *owner); !replaced) return fail(replaced.error());
  return Ok();
}

Result<void> PendingFileUpdate::Cleanup() {
  if (::unlink(TmpFile.c_str()) != 0) return ErrnoError("remove " + TmpFile.string(), errno);
  return Ok();
}

Result<PendingFileUpdate> createPendingFileUpdate(const std::filesystem::path& dir, const std::filesystem::path& dest,
                                                  std::string_view contents) {
  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 10000 && fd < 0; ++attempt) {
    tmp = dir / ("upd-" + std::to_string(RandomNumber()));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return ErrnoError("open " + tmp.string(), errno);
  }
  if (fd < 0) return Error("open " + (dir / "upd-*").string() + ": no free name");
  size_t off = 0;
  while (off < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + off, contents.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return ErrnoError("write " + tmp.string(), err);
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return ErrnoError("close " + tmp.string(), errno);
  PendingFileUpdate update;
  update.DestPath = dest;
  update.StoreBackup = true;
  update.TmpFile = tmp;
  return update;
}

Result<PendingFileUpdate> createPendingFileUpdateFromFile(const std::filesystem::path& dir,
                                                          const std::filesystem::path& dest,
                                                          const std::filesystem::path& source) {
  auto contents = ReadFile(source);
  if (!contents) return contents.error();
  return createPendingFileUpdate(dir, dest, *contents);
}

Result<PendingUpdate> createPendingUpdate(const std::filesystem::path& dir) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    auto path = dir / ("config-update-" + std::to_string(RandomNumber()));
    if (::mkdir(path.c_str(), 0700) == 0) {
      PendingUpdate update;
      update.tempDir = path;
      return update;
    }
    if (errno != EEXIST) return ErrnoError("mkdir " + path.string(), errno);
  }
  return Error("mkdir " + (dir / "config-update-*").string() + ": no free name");
}

Result<void> PendingUpdate::Apply(int flags) {
  std::vector<PendingFileUpdate*> committed;
  for (auto& [dest, update] : filesUpdate) {
    update.StoreBackup = (flags & ApplyWithoutBackup) == 0;
    auto result = update.Commit();
    if (result) {
      committed.push_back(&update);
      continue;
    }
    if ((flags & ApplyContinueOnError) == 0) {
      for (PendingFileUpdate* done : committed) {
        if (auto restored = done->restoreBackup(); !restored) return restored;
      }
      return result;
    }
    if (auto restored = update.restoreBackup(); !restored) return restored;
    log::Err("{} updating error: {}", update.DestPath.string(), result.error().message());
    committed.push_back(&update);
  }
  return Ok();
}

Result<void> PendingUpdate::Discard() {
  log::Info("Discarding files update");
  for (auto& [dest, update] : filesUpdate) (void)update.Cleanup();
  std::error_code ec;
  std::filesystem::remove_all(tempDir, ec);
  if (ec) return Error(fmt::format("remove {}: {}", tempDir.string(), ec.message()));
  return Ok();
}

Result<PendingFileUpdate*> PendingUpdate::LookupFile(const std::filesystem::path& dest) {
  auto it = filesUpdate.find(dest.string());
  if (it == filesUpdate.end()) return Error(fmt::format("Unable to lookup {}", dest.string()));
  return &it->second;
}

}  // namespace travik
