// sessions.h — login sessions from utmp-format files (utmp, wtmp, btmp).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "edr/core/error.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik::state {

inline constexpr size_t kUtmpRecordSize = 384;

// Every record of the file, in order; an unreadable file or a trailing
// partial record gives an error and no list.
Result<std::vector<qor::xdr::endpoint::linux::Session>> GetSessions(const std::filesystem::path& path);
// One 384-byte record.
qor::xdr::endpoint::linux::Session ToSession(std::string_view record);

}  // namespace travik::state
