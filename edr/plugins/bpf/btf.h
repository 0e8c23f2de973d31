// btf.h — the running kernel's release and version code, the capability
// check that picks probe variants, and the choice of type information (BTF)
// handed to libbpf when an object is opened.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "edr/core/error.h"

namespace travik::bpf {

struct VersionInfo {
  int Major = 0, Minor = 0, Patch = 0, Build = 0;
  std::string Flavor;
  bool operator==(const VersionInfo&) const = default;
};

struct BTFKernelLocation {
  std::string Kernel;
  uint64_t Offset = 0;
  uint64_t Size = 0;
};
using BTFKernRelocations = std::map<std::string, std::vector<BTFKernelLocation>>;

uint64_t KernelVersionCode(uint64_t major, uint64_t minor, uint64_t patch);  // patch clamped to 255
uint64_t KernelVersionCode(const VersionInfo& v);

std::string FindFlavor(std::string_view text);
Result<VersionInfo> ParseRelease(std::string_view release);
Result<VersionInfo> GetKernelVersionInfo();
BTFKernelLocation FindBTFNoFlavor(const BTFKernRelocations& table, uint64_t code);

struct BTFChoice {
  std::string EmbeddedPath;  // /proc/self/fd/N of an in-memory copy from the blob
  std::string SystemPath;    // "/sys/kernel/btf/vmlinux" when the kernel has it
  uint64_t Kver = 0;
};
// `system_btf` is a seam for tests; the default is the kernel's own file.
Result<BTFChoice> CheckBTF(const BTFKernRelocations& table, std::string_view blob,
                           const std::string& system_btf = "/sys/kernel/btf/vmlinux");

// What the running kernel lets programs attach to.
struct KernelCapabilities {
  bool kprobe = false;  // kprobes and kretprobes can be attached
};
KernelCapabilities DetectCapabilities();

}  // namespace travik::bpf
