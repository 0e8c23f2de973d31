// host_users.h — the local user database read directly (no name service).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "edr/core/error.h"
#include "edr/core/host_paths.h"

namespace travik {

struct User {
  std::string Uid, Gid, Username, Name, HomeDir;
};

inline const std::filesystem::path& kPasswdPath = DefaultHostPaths().passwd;

// Every accepted line, in file order; lines holding "#" and lines of fewer
// than six fields are skipped.
Result<std::vector<User>> GetUsers(const std::filesystem::path& path = kPasswdPath);
// The first user with that id; "file does not exist" when none has it.
Result<User> LookupUserId(int32_t uid, const std::filesystem::path& path = kPasswdPath);
const Error& UserNotFound();
// Whether the database was modified after `moment`.
Result<bool> GetUsersWasModifiedAfter(std::chrono::system_clock::time_point moment,
                                      const std::filesystem::path& path = kPasswdPath);
// Polls every 100 ms until the database is modified after `moment` or `wait`
// runs out; a failure to read the file's information counts as no change.
bool WaitUsersModificationFrom(std::chrono::system_clock::time_point moment, std::chrono::milliseconds wait,
                               const std::filesystem::path& path = kPasswdPath);

}  // namespace travik
