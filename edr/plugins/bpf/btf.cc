#include "edr/plugins/bpf/btf.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "edr/core/log.h"

namespace travik::bpf {
using namespace ::travik::log;
namespace {

constexpr std::string_view kFlavors[] = {"el7",   "el8", "default", "generic", "amzn1", "amzn2", "azure", "gcp",
                                         "gkeop", "cloud", "rt",    "gke",     "fc",    "aws",   "amd64"};

// Reads a leading decimal integer; false when there is none.
bool ReadInt(std::string_view& s, int& out) {
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0) return false;
  out = std::atoi(std::string(s.substr(0, i)).c_str());
  s.remove_prefix(i);
  return true;
}

// The word that follows, up to a blank.
std::string_view Word(std::string_view s) { return s.substr(0, s.find(' ')); }

}  // namespace

uint64_t KernelVersionCode(uint64_t major, uint64_t minor, uint64_t patch) {
  return major * 65536 + minor * 256 + std::min<uint64_t>(patch, 255);
}
uint64_t KernelVersionCode(const VersionInfo& v) { return KernelVersionCode(v.Major, v.Minor, v.Patch); }

std::string FindFlavor(std::string_view text) {
  for (size_t pos = 0; pos < text.size(); ++pos) {
    for (std::string_view f : kFlavors) {
      if (text.substr(pos, f.size()) == f) return std::string(f);
    }
  }
  return "";
}

Result<VersionInfo> ParseRelease(std::string_view release) {
  VersionInfo v;
  std::string_view s = release;
  if (!ReadInt(s, v.Major) || s.empty() || s[0] != '.') return Error("Can't parse kernel version " + std::string(release));
  s.remove_prefix(1);
  if (!ReadInt(s, v.Minor)) return Error("Can't parse kernel version " + std::string(release));
  std::string_view rest = Word(s);
  if (rest.size() > 1 && rest[0] == '.') {
    std::string_view t = rest.substr(1);
    if (ReadInt(t, v.Patch)) rest = Word(t);
  }
  std::string_view flavor_text = rest;
  if (rest.size() > 1 && rest[0] == '-') {
    std::string_view t = rest.substr(1);
    if (ReadInt(t, v.Build)) flavor_text = Word(t);
  }
  v.Flavor = FindFlavor(flavor_text);
  return v;
}

Result<VersionInfo> GetKernelVersionInfo() {
  struct utsname u {};
  if (uname(&u) != 0) return ErrnoError("uname", errno);
  auto v = ParseRelease(u.release);
  if (!v) return v;
  if (*v == VersionInfo{4, 19, 0, 26, "amd64"}) v->Build = 23;
  return v;
}

BTFKernelLocation FindBTFNoFlavor(const BTFKernRelocations& table, uint64_t code) {
  BTFKernelLocation best;
  uint64_t best_distance = UINT64_MAX;
  for (const auto& [flavor, list] : table) {
    for (const auto& entry : list) {
      auto v = ParseRelease(entry.Kernel);
      if (!v) continue;
      uint64_t c = KernelVersionCode(*v);
      uint64_t d = c > code ? c - code : code - c;
      if (d == 0) return entry;
      if (d < best_distance) {
        best_distance = d;
        best = entry;
      }
    }
  }
  return best;
}

Result<BTFChoice> CheckBTF(const BTFKernRelocations& table, std::string_view blob, const std::string& system_btf) {
  auto v = GetKernelVersionInfo();
  if (!v) return v.error().Wrap("Unable to get kernel version");
  BTFChoice choice;
  choice.Kver = KernelVersionCode(*v);
  struct stat st {};
  if (stat(system_btf.c_str(), &st) == 0) {
    choice.SystemPath = system_btf;
    return choice;
  }
  BTFKernelLocation found;
  auto it = v->Flavor.empty() ? table.end() : table.find(v->Flavor);
  if (it != table.end()) {
    bool ok = false;
    for (const auto& entry : it->second) {
      auto ev = ParseRelease(entry.Kernel);
      if (!ev) continue;
      if (std::tie(ev->Major, ev->Minor, ev->Patch, ev->Build) >= std::tie(v->Major, v->Minor, v->Patch, v->Build)) {
        found = entry;
        ok = true;
        break;
      }
    }
    if (!ok) return Error("Unable to find BTF in embedded config!");
  } else {
    found = FindBTFNoFlavor(table, choice.Kver);
  }
  Info("Found config: {{{} {} {}}}", found.Kernel, found.Offset, found.Size);
  if (found.Offset >= blob.size() && found.Size > 0) return Error("EOF").Wrap("Unable to load BTF data");
  std::string data(found.Size, '\0');
  if (found.Offset < blob.size()) {
    auto part = blob.substr(found.Offset, found.Size);
    std::copy(part.begin(), part.end(), data.begin());
  }
  int fd = memfd_create("", 0);
  if (fd >= 0 && !data.empty()) (void)!write(fd, data.data(), data.size());
  choice.EmbeddedPath = "/proc/self/fd/" + std::to_string(fd);
  return choice;
}

KernelCapabilities DetectCapabilities() {
  KernelCapabilities caps;
  // libbpf attaches kprobes through the kprobe PMU, or through the tracing
  // file system's kprobe_events on older kernels.
  for (const char* path : {"/sys/bus/event_source/devices/kprobe/type", "/sys/kernel/tracing/kprobe_events",
                           "/sys/kernel/debug/tracing/kprobe_events"}) {
    if (access(path, F_OK) == 0) caps.kprobe = true;
  }
  return caps;
}

}  // namespace travik::bpf
