#include "edr/core/file_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace travik
