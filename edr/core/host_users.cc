#include "edr/core/host_users.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <thread>

namespace travik {
namespace {

std::vector<std::string> SplitColons(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t colon = line.find(':', start);
    fields.push_back(line.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return fields;
}

// Calls `take` for each accepted line until it returns true.
template <typename Take>
Result<bool> ScanUsers(const std::filesystem::path& path, Take take) {
  std::ifstream in(path);
  if (!in) return ErrnoError("open " + path.string(), errno);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find('#') != std::string::npos) continue;
    auto fields = SplitColons(line);
    if (fields.size() < 6) continue;
    if (take(User{fields[2], fields[3], fields[0], fields[4], fields[5]})) return true;
  }
  if (in.bad()) return ErrnoError("read " + path.string(), errno);
  return false;
}

}  // namespace

const Error& UserNotFound() {
  static const Error err("file does not exist");
  return err;
}

Result<std::vector<User>> GetUsers(const std::filesystem::path& path) {
  std::vector<User> users;
  auto r = ScanUsers(path, [&](User u) {
    users.push_back(std::move(u));
    return false;
  });
  if (!r) return r.error();
  return users;
}

Result<User> LookupUserId(int32_t uid, const std::filesystem::path& path) {
  const std::string id = std::to_string(uid);
  User found;
  auto r = ScanUsers(path, [&](User u) {
    if (u.Uid != id) return false;
    found = std::move(u);
    return true;
  });
  if (!r) return r.error();
  if (!*r) return UserNotFound();
  return found;
}

Result<bool> GetUsersWasModifiedAfter(std::chrono::system_clock::time_point moment, const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ErrnoError("stat " + path.string(), errno);
  auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return mtime > moment;
}

bool WaitUsersModificationFrom(std::chrono::system_clock::time_point moment, std::chrono::milliseconds wait,
                               const std::filesystem::path& path) {
  constexpr std::chrono::milliseconds kStep{100};
  auto modified = [&] {
    auto r = GetUsersWasModifiedAfter(moment, path);
    return r.ok() && *r;
  };
  while (wait > std::chrono::milliseconds::zero()) {
    if (modified()) return true;
    std::this_thread::sleep_for(kStep);
    wait -= kStep;
  }
  return modified();
}

}  // namespace travik
