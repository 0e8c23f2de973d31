#include "server/engine/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

namespace zoral::server {
namespace {

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Bounds the search for a free set-aside name; a directory holding that many is left alone.
constexpr uint32_t kMaxSetAsideTries = 100000;

// A rename that fails with EEXIST instead of replacing a file there.
bool rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system without the flag: a hard link refuses an existing name as well.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

bool is_plain_name(std::string_view name) {
  if (name.empty() || name[0] == '.' || name.size() > kMaxPlainNameBytes) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> plain_name_refusal(std::string_view what, std::string_view name) {
  if (is_plain_name(name)) return std::nullopt;
  if (name.size() > kMaxPlainNameBytes) {
    return fmt::format("{} is longer than {} bytes ({} bytes)", what, kMaxPlainNameBytes, name.size());
  }
  return fmt::format("{} is not a plain name (letters, digits, '-', '_', '.', not starting with '.'): {}", what,
                     name);
}

std::optional<std::string> foreign_dir_refusal(const std::string& dir) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return "refusing directory " + dir + ": it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "refusing directory " + dir + ": not a directory";
  // Files in a directory someone else controls could have been put there by them.
  if (st.st_uid != ::geteuid()) return "refusing directory " + dir + ": it is owned by another user";
  return std::nullopt;
}

Result<void> ensure_private_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error::last_os_error();
  if (auto refusal = foreign_dir_refusal(dir)) return Error::msg(*refusal);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::last_os_error();
  struct stat st{};
  Result<void> out;
  if (::fstat(fd, &st) != 0) {
    out = Error::last_os_error();
  } else if (st.st_uid != ::geteuid()) {
    out = Error::msg("refusing directory " + dir + ": it is owned by another user");
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0) {
    out = Error::last_os_error();
  }
  ::close(fd);
  return out;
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

Result<std::string> move_aside(const std::string& from, const std::string& to) {
  for (uint32_t n = 0; n < kMaxSetAsideTries; ++n) {
    std::string aside = n == 0 ? to : to + "." + std::to_string(n);
    if (rename_no_replace(from, aside)) return aside;
    if (errno != EEXIST) return Error::last_os_error();
  }
  return Error::msg(fmt::format("no free name to set {} aside: {} to {}.{} are taken", from, to, to,
                                kMaxSetAsideTries - 1));
}

Result<std::string> set_aside(const std::string& path, std::string_view suffix) {
  return move_aside(path, path + std::string(suffix));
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
