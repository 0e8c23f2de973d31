// run_identity.h — this run's identity and the host's boot moment, fixed once
// at process start and only read afterwards.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

extern "C" int64_t get_boot_nsecs(void);

namespace travik {

// Upper-case random UUID, new for every start of the agent.
const std::string& RunId();
// Nanoseconds since the Unix epoch at which the host booted.
uint64_t BootTime();
// BootTime as seconds and nanoseconds.
timespec BootTs();
// The kernel's boot id in upper case, or an upper-case random UUID.
const std::string& BootId();
// Fixes every value above; call before any other thread starts.
void InitRunIdentity();

// Reads a boot id file: trimmed and upper-cased, or a new upper-case UUID.
std::string ReadBootId(const std::filesystem::path& path);

}  // namespace travik
