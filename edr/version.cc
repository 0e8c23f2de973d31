#include "edr/version.h"

#include <charconv>

#include "build_info.h"

namespace travik {

const VersionValues& BuildVersion() {
  static const VersionValues values{build::kMajor,   build::kMinor, build::kPatch,
                                    build::kBuild,   build::kPostfix, build::kName,
                                    build::kSvcCommit, build::kSvcBranch};
  return values;
}

std::string FullVersion(const VersionValues& v) {
  std::string full = v.major + "." + v.minor + "." + v.patch + "." + v.build;
  if (!v.postfix.empty()) full += "-" + v.postfix;
  return full;
}

std::string GetFullVersion(const VersionValues& v) {
  return FullVersion(v) + " (" + v.name + "), build: " + v.svc_commit + " (" + v.svc_branch + ")";
}

std::string GetVersionClean(const VersionValues& v) {
  std::string full = FullVersion(v);
  if (v.postfix.empty()) return full;
  const std::string ending = "-" + v.postfix;
  if (full.size() >= ending.size() && full.compare(full.size() - ending.size(), ending.size(), ending) == 0) {
    full.resize(full.size() - ending.size());
  }
  return full;
}

namespace {
uint64_t ParseNumber(std::string_view text) {
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}
}  // namespace

uint64_t VersionCode(const VersionValues& v) {
  // Shifts as the agent has always packed them: a patch of 256 or more
  // overlaps the minor number; the code is only logged.
  uint64_t code = ParseNumber(v.major) & 0xff;
  code = (code << 8) | (ParseNumber(v.minor) & 0xff);
  code = (code << 8) | (ParseNumber(v.patch) & 0xffff);
  code = (code << 32) | (ParseNumber(v.build) & 0xffffffff);
  return code;
}

}  // namespace travik
