#include "server/endpoints/process_metrics.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace zoral::server {
namespace {

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// utime + stime of this process, in clock ticks (fields 14 and 15 of /proc/self/stat).
uint64_t process_cpu_ticks(uint64_t* start_ticks = nullptr) {
  std::string stat = read_file("/proc/self/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  uint64_t utime = 0, stime = 0;
  for (int i = 3; in >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 22) {
      if (start_ticks) *start_ticks = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  return utime + stime;
}

uint64_t resident_kib() {
  std::istringstream in(read_file("/proc/self/statm"));
  uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

}  // namespace

uint64_t ProcessMetrics::uptime_seconds() {
  uint64_t start = 0;
  process_cpu_ticks(&start);
  double system_up = 0;
  std::istringstream(read_file("/proc/uptime")) >> system_up;
  double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double up = system_up - static_cast<double>(start) / ticks;
  return up > 0 ? static_cast<uint64_t>(up) : 0;
}

std::optional<uint64_t> ProcessMetrics::cpu_nanos() {
  timespec ts{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return std::nullopt;
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

ProcessMetrics::ProcessMetrics() : last_cpu_ticks_(process_cpu_ticks()), last_cpu_read_(std::chrono::steady_clock::now()) {}

ProcessMetrics::Sample ProcessMetrics::take() {
  uint64_t ticks = process_cpu_ticks();
  auto now = std::chrono::steady_clock::now();
  double seconds = std::chrono::duration<double>(now - last_cpu_read_).count();
  double used = static_cast<double>(ticks - std::min(ticks, last_cpu_ticks_)) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  last_cpu_ticks_ = ticks;
  last_cpu_read_ = now;
  return {seconds > 0 ? static_cast<float>(used / seconds * 100.0) : 0.0f, resident_kib()};
}

}  // namespace zoral::server
