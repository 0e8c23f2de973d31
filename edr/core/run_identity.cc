#include "edr/core/run_identity.h"

#include <time.h>

#include "edr/core/file_util.h"
#include "edr/core/host_paths.h"
#include "edr/core/uuid.h"

extern "C" int64_t get_boot_nsecs(void) {
  struct timespec mono {}, real {};
  clock_gettime(CLOCK_MONOTONIC, &mono);
  clock_gettime(CLOCK_REALTIME, &real);
  return (static_cast<int64_t>(real.tv_sec) - mono.tv_sec) * 1000000000LL + (real.tv_nsec - mono.tv_nsec);
}

namespace travik {

std::string ReadBootId(const std::filesystem::path& path) {
  auto text = ReadFile(path);
  if (!text) return NewUuidUpper();
  const char* ws = " \t\r\n\v\f";
  std::string& s = *text;
  size_t begin = s.find_first_not_of(ws);
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(ws);
  return ToUpper(s.substr(begin, end - begin + 1));
}

const std::string& RunId() {
  static const std::string id = NewUuidUpper();
  return id;
}

uint64_t BootTime() {
  static const uint64_t boot = static_cast<uint64_t>(get_boot_nsecs());
  return boot;
}

timespec BootTs() {
  const uint64_t boot = BootTime();
  return timespec{static_cast<time_t>(boot / 1000000000ULL), static_cast<long>(boot % 1000000000ULL)};
}

const std::string& BootId() {
  static const std::string id = ReadBootId(DefaultHostPaths().boot_id);
  return id;
}

void InitRunIdentity() {
  (void)RunId();
  (void)BootTime();
  (void)BootId();
}

}  // namespace travik
