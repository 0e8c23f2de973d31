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

// Whether an ELF executable has no dynamic-linking section; the error says
// why the file could not be read.
struct StaticLinkCheck {
  bool is_static = false;
  std::string error;  // empty on success
};
StaticLinkCheck IsStaticallyLinked(const std::string& path);
// The running executable; an error counts as not statically linked.
bool isStaticallyLinked();

// -1, 0 or 1 comparing the first three dot-separated numbers; a missing or
// unreadable component counts as 0, one beyond 64 bits as the nearest limit.
int CompareVersionStrings(std::string_view left, std::string_view right);

}  // namespace travik
