#include "core/logging/sinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zoral::logging {
namespace {

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// Log lines can carry command lines and paths: owner and group only. A file left by an older
// run with looser bits is tightened.
int open_append(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
  struct stat st{};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 07777 & ~kLogFileMode) != 0) {
    (void)::fchmod(fd, st.st_mode & kLogFileMode);
  }
  return fd;
}

}  // namespace

void FdSink::write(std::string_view data) { write_all(fd_, data); }

Result<std::unique_ptr<AppendFileSink>> AppendFileSink::open(const std::string& path) {
  int fd = open_append(path);
  if (fd < 0) return Error::last_os_error();
  return std::unique_ptr<AppendFileSink>(new AppendFileSink(fd));
}

AppendFileSink::~AppendFileSink() { ::close(fd_); }

void AppendFileSink::write(std::string_view data) { write_all(fd_, data); }

Result<std::unique_ptr<RollingFileSink>> RollingFileSink::open(const std::string& path, uint64_t max_size,
                                                               uint64_t max_files) {
  std::unique_ptr<RollingFileSink> sink(new RollingFileSink(path, max_size, max_files));
  if (auto r = sink->reopen(); !r) return std::move(r).error();
  return sink;
}

RollingFileSink::~RollingFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> RollingFileSink::reopen() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = open_append(path_);
  if (fd_ < 0) return Error::last_os_error();
  struct stat st{};
  size_ = ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return {};
}

void RollingFileSink::rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  int failure = 0;
  auto numbered = [&](uint64_t n) { return path_ + "." + std::to_string(n); };
  // Only the numbers in use are shifted, so a huge file count costs nothing.
  uint64_t top = 1;
  while (top < max_files_ && ::access(numbered(top).c_str(), F_OK) == 0) ++top;
  if (top == max_files_ && ::unlink(numbered(top).c_str()) != 0 && errno != ENOENT) failure = errno;
  for (uint64_t n = top; n >= 1; --n) {
    std::string from = n == 1 ? path_ : numbered(n - 1);
    if (::rename(from.c_str(), numbered(n).c_str()) != 0 && errno != ENOENT) failure = errno;
  }
  auto opened = reopen();
  if (failure != 0 || !opened) {
    std::string why = failure != 0 ? IoError{failure, {}}.to_string() : opened.error().to_string();
    std::fprintf(stderr, "WARNING: Failed to rotate logfile %s: %s\n", path_.c_str(), why.c_str());
  }
}

void RollingFileSink::write(std::string_view data) {
  if (size_ >= max_size_) rotate();
  if (fd_ < 0 && !reopen()) return;
  write_all(fd_, data);
  size_ += data.size();
}

void BufferedSink::write(std::string_view data) {
  if (buffer_.size() + data.size() > kCapacity && !buffer_.empty()) {
    inner_->write(buffer_);
    buffer_.clear();
  }
  if (data.size() >= kCapacity) {
    inner_->write(data);
  } else {
    buffer_.append(data);
  }
}

void BufferedSink::flush() {
  if (!buffer_.empty()) {
    inner_->write(buffer_);
    buffer_.clear();
  }
  inner_->flush();
}

}  // namespace zoral::logging
