// version.h — the agent's version texts, derived from the build-time values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace travik {

struct VersionValues {
  std::string major, minor, patch, build, postfix, name, svc_commit, svc_branch;
};

// The values this binary was built with.
const VersionValues& BuildVersion();

// major.minor.patch.build, then "-" postfix when there is one.
std::string FullVersion(const VersionValues& v);
// "<full> (<name>), build: <commit> (<branch>)"
std::string GetFullVersion(const VersionValues& v = BuildVersion());
// The full version without its "-<postfix>" ending.
std::string GetVersionClean(const VersionValues& v = BuildVersion());
// The packed 64-bit version code logged at start.
uint64_t VersionCode(const VersionValues& v = BuildVersion());

}  // namespace travik
