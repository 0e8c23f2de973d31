#include "server/engine/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zoral::server {
namespace {

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool is_plain_name(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.';
    if (!ok) return false;
  }
  return true;
}

Result<void> ensure_private_dir(const std::string& dir) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return Error::msg("refusing directory " + dir + ": it is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return Error::msg("refusing directory " + dir + ": not a directory");
    return {};
  }
  if (errno != ENOENT) return Error::last_os_error();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error::last_os_error();
  return {};
}

Result<void> replace_file(const std::string& temporary, const std::string& target, std::string_view content) {
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error::last_os_error();
  // A stale sibling keeps the mode it was created with.
  if (::fchmod(fd, 0600) != 0) {
    Error e = Error::last_os_error();
    ::close(fd);
    return e;
  }
  for (size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = Error::last_os_error();
      ::close(fd);
      return e;
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    Error e = Error::last_os_error();
    ::close(fd);
    return e;
  }
  if (::close(fd) != 0) return Error::last_os_error();
  if (::rename(temporary.c_str(), target.c_str()) != 0) return Error::last_os_error();
  int dfd = ::open(parent_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<std::string> set_aside(const std::string& path) {
  std::string bad = path + ".bad";
  if (::rename(path.c_str(), bad.c_str()) != 0) return Error::last_os_error();
  return bad;
}

Result<std::string> read_whole_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::last_os_error();
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = Error::last_os_error();
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace zoral::server
