#include "ctl/status/snapshot.h"

#include <unistd.h>

#include <chrono>
#include <sstream>

#include "ctl/proto/ctl_client.h"
#include "edr/core/file_util.h"
#include "edr/core/log.h"

namespace travik::ctl {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

Result<uint64_t> Number(const std::string& text) {
  try {
    size_t used = 0;
    const uint64_t v = std::stoull(text, &used);
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  return Error("strconv.ParseUint: parsing \"" + text + "\": invalid syntax");
}

// The fields of a stat line after the command name (field 3 is the first).
Result<std::vector<std::string>> StatFields(const fs::path& path) {
  auto text = ReadFile(path);
  if (!text) return text.error();
  const size_t close = text->rfind(')');
  if (close == std::string::npos) return Error("unexpected format of " + path.string());
  return Words(text->substr(close + 1));
}

Result<double> CpuPercent(const fs::path& proc, uint32_t pid) {
  auto fields = StatFields(proc / std::to_string(pid) / "stat");
  if (!fields) return fields.error();
  // Field n is at index n - 3.
  if (fields->size() < 40) return Error("too few fields in the process's stat line");
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  uint64_t busy = 0;
  for (size_t field : {14u, 15u, 42u}) {
    auto v = Number((*fields)[field - 3]);
    if (!v) return v.error();
    busy += *v;
  }
  auto start = Number((*fields)[22 - 3]);
  if (!start) return start.error();
  auto stat = ReadFile(proc / "stat");
  if (!stat) return stat.error();
  std::optional<uint64_t> boot;
  std::istringstream in(*stat);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("btime ")) {
      if (auto b = Number(line.substr(6))) boot = *b;
    }
  }
  if (!boot) return Error("boot time not found in " + (proc / "stat").string());
  const double started = static_cast<double>(*boot + static_cast<uint64_t>(static_cast<double>(*start) / ticks));
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double elapsed = now - started;
  if (elapsed <= 0) return 0.0;
  return 100 * (static_cast<double>(busy) / ticks) / elapsed;
}

Result<uint64_t> MemTotal(const fs::path& proc) {
  auto text = ReadFile(proc / "meminfo");
  if (!text) return text.error();
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    auto words = Words(line);
    if (words.size() >= 2 && words[0] == "MemTotal:") {
      auto kb = Number(words[1]);
      if (!kb) return kb.error();
      return *kb * 1024;
    }
  }
  return Error("MemTotal not found in " + (proc / "meminfo").string());
}

}  // namespace

edrStatus getEdrStatus(CtlServiceClient& client, Deadline deadline, const fs::path& proc) {
  edrStatus status;
  auto reply = client.GetStatus(deadline);
  if (!reply) return status;
  status.Active = true;
  status.Status = std::move(*reply);
  const uint32_t pid = status.Status->process_id();
  edrMetrics metrics;
  collectSystemMetrics(metrics, pid, proc);
  collectNetMetrics(metrics, pid, proc);
  status.Metrics = std::move(metrics);
  return status;
}

void collectSystemMetrics(edrMetrics& metrics, uint32_t pid, const fs::path& proc) {
  edrSystemMetrics& m = metrics.SystemInfo.emplace();
  const fs::path dir = proc / std::to_string(pid);
  std::error_code ec;
  if (pid == 0 || !fs::is_directory(dir, ec)) log::Err("Error while collecting metrics: {}", "process does not exist");

  int32_t fds = 0;
  fs::directory_iterator it(dir / "fd", ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) ++fds;
  if (ec) {
    log::Err("Unable to collect num of fds: open {}: {}", (dir / "fd").string(), ec.message());
  } else {
    m.OpenFds = fds;
  }

  if (auto cpu = CpuPercent(proc, pid)) {
    m.CPUUsagePercents = *cpu;
  } else {
    log::Err("Unable to collect CPU usage: {}", cpu.error().message());
  }

  auto memory = [&]() -> Result<void> {
    auto statm = ReadFile(dir / "statm");
    if (!statm) return statm.error();
    const auto pages = Words(*statm);
    if (pages.size() < 2) return Error("unexpected format of " + (dir / "statm").string());
    auto total = Number(pages[0]);
    if (!total) return total.error();
    auto resident = Number(pages[1]);
    if (!resident) return resident.error();
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    m.MemVirt = *total * page;
    m.MemRSS = *resident * page;
    return Ok();
  };
  if (auto r = memory(); !r) log::Err("Unable to collect memory usage: {}", r.error().message());
  if (auto physical = MemTotal(proc); !physical) {
    log::Err("Unable to collect memory usage: {}", physical.error().message());
  } else if (*physical > 0) {
    m.MemUsagePercents = static_cast<double>(100 * static_cast<float>(m.MemRSS) / static_cast<float>(*physical));
  }
}

void collectNetMetrics(edrMetrics& metrics, uint32_t pid, const fs::path& proc) {
  edrNetMetrics& net = metrics.NetInfo.emplace();
  const fs::path dir = proc / std::to_string(pid);
  std::error_code ec;
  if (pid == 0 || !fs::is_directory(dir, ec)) {
    log::Err("Unable to find proc entry: {}", "process does not exist");
  } else if (auto dev = ReadFile(dir / "net" / "dev")) {
    std::istringstream in(*dev);
    std::string line;
    for (int header = 0; header < 2 && std::getline(in, line); ++header) {
    }
    while (std::getline(in, line)) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      auto name = Words(line.substr(0, colon));
      auto counters = Words(line.substr(colon + 1));
      if (name.size() != 1 || counters.size() < 9) continue;
      auto received = Number(counters[0]), sent = Number(counters[8]);
      if (!received || !sent) continue;
      net.NetDevStats[name[0]] = {*sent, *received};
      net.BytesReceived += *received;
      net.BytesSent += *sent;
    }
  }
  const fs::path queues = dir / "net" / "netfilter" / "nfnetlink_queue";
  if (!fs::exists(queues, ec)) return;
  auto text = ReadFile(queues);
  if (!text) {
    log::Err("Unable to collect netfilter statistics: {}", text.error().message());
    return;
  }
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    auto w = Words(line);
    if (w.size() < 8) continue;
    if (!net.NetFilterQueues) net.NetFilterQueues.emplace();
    net.NetFilterQueues->push_back({w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]});
  }
}

}  // namespace travik::ctl
