#include "edr/pipeline/disk_queue_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace travik::dq {

std::string ItemName(int64_t index) { return std::string(kItemPrefix) + std::to_string(index) + std::string(kItemSuffix); }
std::string BadName(int64_t index) { return std::string(kBadPrefix) + std::to_string(index) + std::string(kItemSuffix); }
std::string TempName(int64_t index) { return std::string(kTempPrefix) + std::to_string(index) + std::string(kItemSuffix); }

std::optional<int64_t> ParseItemName(std::string_view name) {
  if (!name.starts_with(kItemPrefix) || !name.ends_with(kItemSuffix)) return std::nullopt;
  std::string_view digits = name.substr(kItemPrefix.size(), name.size() - kItemPrefix.size() - kItemSuffix.size());
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
  return value;
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

Result<void> SyncDirectory(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return ErrnoError("open " + dir.string(), errno);
  if (::fsync(fd.get()) != 0) return ErrnoError("fsync " + dir.string(), errno);
  return Ok();
}

Result<void> WriteDurably(const std::filesystem::path& dir, const std::string& temp_name, const std::string& name,
                          std::string_view bytes) {
  const std::filesystem::path temp = dir / temp_name;
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return ErrnoError("open " + temp.string(), errno);
  auto fail = [&](std::string_view what, int err) -> Result<void> {
    ::unlink(temp.c_str());
    return ErrnoError(std::string(what) + " " + temp.string(), err);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail("fsync", errno);
  if (::close(fd.release()) != 0) return fail("close", errno);
  const std::filesystem::path final_path = dir / name;
  if (::rename(temp.c_str(), final_path.c_str()) != 0) return fail("rename", errno);
  return SyncDirectory(dir);
}

Result<void> RenameDurably(const std::filesystem::path& dir, const std::string& from, const std::string& to) {
  if (::rename((dir / from).c_str(), (dir / to).c_str()) != 0) return ErrnoError("rename " + (dir / from).string(), errno);
  return SyncDirectory(dir);
}

Result<std::string> SetAsideDurably(const std::filesystem::path& dir, const std::string& from, int64_t index) {
  const std::string stem = std::string(kBadPrefix) + std::to_string(index);
  for (int k = 0; k < 100000; ++k) {
    const std::string name = k == 0 ? stem + std::string(kItemSuffix) : stem + "." + std::to_string(k) + std::string(kItemSuffix);
    if (::renameat2(AT_FDCWD, (dir / from).c_str(), AT_FDCWD, (dir / name).c_str(), RENAME_NOREPLACE) == 0) {
      auto synced = SyncDirectory(dir);
      if (!synced) return synced.error();
      return name;
    }
    if (errno != EEXIST) return ErrnoError("rename " + (dir / from).string(), errno);
  }
  return Error("rename " + (dir / from).string() + ": no free name to set it aside");
}

Result<bool> RemoveDurably(const std::filesystem::path& dir, const std::string& name) {
  const std::filesystem::path path = dir / name;
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return false;
    return ErrnoError("remove " + path.string(), errno);
  }
  auto synced = SyncDirectory(dir);
  if (!synced) return synced.error();
  return true;
}

Result<ReadOutcome> ReadItemFile(const std::filesystem::path& path) {
  ReadOutcome out;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      out.missing = true;
      return out;
    }
    return ErrnoError("open " + path.string(), errno);
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("read " + path.string(), errno);
    }
    if (n == 0) break;
    out.bytes.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<DirLock> DirLock::Take(const std::filesystem::path& lock_path) {
  Fd fd(::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return ErrnoError("open " + lock_path.string(), errno);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Error("fslock is already locked");
    return ErrnoError("flock " + lock_path.string(), errno);
  }
  return DirLock(fd.release());
}

DirLock& DirLock::operator=(DirLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DirLock::~DirLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace travik::dq
