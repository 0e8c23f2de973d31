#include "plugins/report_file/report_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "core/error/debug_text.h"

namespace zoral::plugins::report_file {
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
  bool ok() const { return fd_ >= 0; }
  // Closes now, so that a failing close is seen.
  Result<void> close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Error::last_os_error();
    return {};
  }

 private:
  int fd_;
};

Error refusal(std::string_view what, const std::string& dir) {
  return Error::msg("reports directory " + std::string(what) + ": " + debug_quote(dir));
}

// Opens a directory without following a symbolic link in its last component, and refuses a
// directory that another user owns.
Result<void> open_private_dir(int at, const char* path, const std::string& shown, int& out) {
  int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      // With O_DIRECTORY a link shows as ENOTDIR; tell the two apart for the message.
      struct stat st{};
      const bool link = ::fstatat(at, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      return refusal(link ? "is a symbolic link" : "is not a directory", shown);
    }
    return Error::last_os_error();
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return refusal("is owned by another user", shown);
  }
  out = fd;
  return {};
}

// mkdir -p with private new directories; existing ones are left as they are.
Result<void> make_dirs(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string prefix = dir.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return Error::last_os_error();
    if (slash == std::string::npos) return {};
  }
}

Result<void> write_all(int fd, std::string_view content) {
  for (std::size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::last_os_error();
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Error write_failure(Error cause) {
  return Error::wrapping(ErrorKind::msg("unable to write report to file"), std::move(cause));
}

}  // namespace

Result<void> prepare_reports_dir(const std::string& dir) {
  if (dir.empty()) return refusal("is not set", dir);
  if (auto made = make_dirs(dir); !made) return made;
  int raw = -1;
  if (auto opened = open_private_dir(AT_FDCWD, dir.c_str(), dir, raw); !opened) return opened;
  Fd reports(raw);
  if (::fchmod(reports.get(), 0700) != 0) return Error::last_os_error();

  // Reports whose writing was interrupted by the last stop; a link is removed, not followed.
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(dir) / kTmpDir, ignored);
  const std::string tmp(kTmpDir);
  if (::mkdirat(reports.get(), tmp.c_str(), 0700) != 0 && errno != EEXIST) return Error::last_os_error();
  if (auto opened = open_private_dir(reports.get(), tmp.c_str(), dir + "/" + tmp, raw); !opened) return opened;
  Fd tmp_dir(raw);
  if (::fchmod(tmp_dir.get(), 0700) != 0) return Error::last_os_error();
  return {};
}

std::string random_report_name() {
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  return fmt::format("{:020}", generator());
}

Result<std::string> store_report(const std::string& dir, std::string_view name, std::string_view content) {
  int raw = -1;
  if (auto opened = open_private_dir(AT_FDCWD, dir.c_str(), dir, raw); !opened)
    return write_failure(std::move(opened).error());
  Fd reports(raw);
  const std::string tmp(kTmpDir);
  // Made again when someone has removed it, or every later report would be lost.
  if (::mkdirat(reports.get(), tmp.c_str(), 0700) != 0 && errno != EEXIST) return write_failure(Error::last_os_error());
  if (auto opened = open_private_dir(reports.get(), tmp.c_str(), dir + "/" + tmp, raw); !opened)
    return write_failure(std::move(opened).error());
  Fd tmp_dir(raw);

  const std::string tmp_name = std::string(name) + std::string(kTmpExtension);
  const std::string final_name = std::string(name) + std::string(kReportExtension);
  {
    Fd file(::openat(tmp_dir.get(), tmp_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.ok()) return write_failure(Error::last_os_error());
    // A file left by an earlier run keeps the mode it was created with.
    if (::fchmod(file.get(), 0600) != 0) return write_failure(Error::last_os_error());
    if (auto written = write_all(file.get(), content); !written) return write_failure(std::move(written).error());
    if (::fsync(file.get()) != 0) return write_failure(Error::last_os_error());
    if (auto closed = file.close(); !closed) return write_failure(std::move(closed).error());
  }
  if (::renameat(tmp_dir.get(), tmp_name.c_str(), reports.get(), final_name.c_str()) != 0)
    return Error::wrapping(ErrorKind::msg("unable to move report from tmp"), Error::last_os_error());
  ::fsync(reports.get());  // the rename itself; a failure here loses nothing already visible
  return dir + "/" + final_name;
}

}  // namespace zoral::plugins::report_file
