#include "edr/core/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace travik {
namespace {

Error PathError(std::string_view op, const std::filesystem::path& path, int err) {
  return ErrnoError(std::string(op) + " " + path.string(), err);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Result<void> WriteAll(int fd, const char* data, size_t size, const std::filesystem::path& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", path, errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Ok();
}

}  // namespace

Result<std::string> ReadFile(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return PathError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<void> CopyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd src(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (src.get() < 0) return PathError("open", from, errno);
  Fd dst(::open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (dst.get() < 0) return PathError("open", to, errno);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(src.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", from, errno);
    }
    if (n == 0) break;
    if (auto w = WriteAll(dst.get(), buf, static_cast<size_t>(n), to); !w) return w;
  }
  if (::fsync(dst.get()) != 0) return PathError("sync", to, errno);
  if (::close(dst.release()) != 0) return PathError("close", to, errno);
  return Ok();
}

Result<void> WriteFile(const std::filesystem::path& path, std::string_view data, int mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return PathError("open", path, errno);
  if (auto w = WriteAll(fd.get(), data.data(), data.size(), path); !w) return w;
  if (::close(fd.release()) != 0) return PathError("close", path, errno);
  return Ok();
}

Result<std::optional<FileOwnership>> OwnershipOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<FileOwnership>();
    return PathError("stat", path, errno);
  }
  return std::optional<FileOwnership>(FileOwnership{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)});
}

Result<void> WriteNewFile(const std::filesystem::path& path, std::string_view data, const FileOwnership& owner) {
  // A file left by an earlier attempt may carry another owner or mode.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return PathError("remove", path, errno);
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return PathError("open", path, errno);
  auto fail = [&](Error err) -> Result<void> {
    ::unlink(path.c_str());
    return err;
  };
  // Owner first: a change of owner clears the set-id bits a mode may carry.
  const bool ours = owner.uid == ::geteuid() && owner.gid == ::getegid();
  if (!ours && ::fchown(fd.get(), owner.uid, owner.gid) != 0) return fail(PathError("chown", path, errno));
  if (::fchmod(fd.get(), owner.mode) != 0) return fail(PathError("chmod", path, errno));
  if (auto w = WriteAll(fd.get(), data.data(), data.size(), path); !w) return fail(w.error());
  if (::fsync(fd.get()) != 0) return fail(PathError("sync", path, errno));
  if (::close(fd.release()) != 0) return fail(PathError("close", path, errno));
  return Ok();
}

Result<void> SyncDirectoryOf(const std::filesystem::path& file) {
  const auto dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return PathError("open", dir, errno);
  if (::fsync(fd.get()) != 0) return PathError("sync", dir, errno);
  return Ok();
}

Result<void> ReplaceFile(const std::filesystem::path& target, std::string_view data,
                         const std::optional<FileOwnership>& owner, std::filesystem::path temporary) {
  if (temporary.empty()) {
    static thread_local std::mt19937 rng(std::random_device{}());
    temporary = target.parent_path() / ("." + target.filename().string() + ".new-" + std::to_string(rng()));
  }
  const FileOwnership own = owner ? *owner : FileOwnership{::geteuid(), ::getegid(), 0600};
  if (auto written = WriteNewFile(temporary, data, own); !written) return written;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return ErrnoError("rename " + temporary.string() + " " + target.string(), err);
  }
  return SyncDirectoryOf(target);
}

}  // namespace travik
