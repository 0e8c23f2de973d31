// resources.cc — rewriting the engine's settings file with its memory limit.
#include "edr/plugins/zoral/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include <toml++/toml.h>

#include "edr/core/log.h"

namespace travik::zoral {
namespace {

// Closes the descriptor whatever path the set-up leaves by.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The table at `key` of `parent`, created when missing; an error when the key
// holds something else, which the set-up must not overwrite.
Result<toml::table*> SubTable(toml::table& parent, const std::string& key, const std::string& path) {
  toml::node* node = parent.get(key);
  if (!node) {
    auto [it, inserted] = parent.insert(key, toml::table{});
    return it->second.as_table();
  }
  if (toml::table* t = node->as_table()) return t;
  return Error(path + " is not a table");
}

Result<void> WriteAll(int fd, const std::string& text) {
  // Through a page-sized buffer, as one would stream a large tree.
  constexpr size_t kChunk = 4096;
  for (size_t off = 0; off < text.size();) {
    const size_t n = std::min(kChunk, text.size() - off);
    const ssize_t w = ::write(fd, text.data() + off, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("write", errno);
    }
    off += static_cast<size_t>(w);
  }
  return Ok();
}

std::string WriteToml(const toml::table& table) {
  // Multi-line strings are not used, so every leading space of a line is
  // indentation, which the formatter makes four wide.
  const auto flags = toml::format_flags::allow_literal_strings | toml::format_flags::allow_unicode_strings |
                     toml::format_flags::allow_binary_integers | toml::format_flags::allow_octal_integers |
                     toml::format_flags::allow_hexadecimal_integers | toml::format_flags::indent_sub_tables;
  std::ostringstream raw;
  raw << toml::toml_formatter(table, flags);
  std::istringstream lines(raw.str());
  std::string out, line;
  while (std::getline(lines, line)) {
    const size_t spaces = line.find_first_not_of(' ');
    if (spaces != std::string::npos && spaces > 0) line = std::string(spaces / 2, ' ') + line.substr(spaces);
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace

std::optional<uint64_t> HostMemTotalBytes(const std::filesystem::path& meminfo) {
  std::ifstream in(meminfo);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("MemTotal:")) continue;
    std::istringstream fields(line.substr(9));
    uint64_t kib = 0;
    if (fields >> kib) return kib * 1024;
    return std::nullopt;
  }
  return std::nullopt;
}

uint64_t ZoralMemoryLimit(const ZoralResourcesMemoryConfig& memory, std::optional<uint64_t> total) {
  uint64_t limit = memory.MinimumBytes.value_or(kDefaultMinimumBytes);
  if (memory.DynamicPercents && total) limit += static_cast<uint64_t>(*memory.DynamicPercents) * (*total / 100);
  return limit;
}

Result<void> SetupZoralResourcesConfig(const std::filesystem::path& configDir, const ZoralResourcesConfig& resources,
                                       const std::filesystem::path& meminfo) {
  if (!resources.Memory) return Error("memory configuration is not specified");
  const std::string path = (configDir / "default.toml").string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ErrnoError("stat " + path, errno);

  log::Info("Updating memory resources for ZORAL");
  toml::table tree;
  try {
    tree = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    return Error(fmt::format("{}: {} (line {}, column {})", path, e.description(), e.source().begin.line,
                             e.source().begin.column));
  }
  auto core = SubTable(tree, "core", "core");
  if (!core) return core.error();
  auto engine = SubTable(**core, "engine", "core.engine");
  if (!engine) return engine.error();
  auto queue = SubTable(**engine, "queue", "core.engine.queue");
  if (!queue) return queue.error();

  const uint64_t limit = ZoralMemoryLimit(*resources.Memory, HostMemTotalBytes(meminfo));
  log::Info("Restricted maximum queues memory to {} bytes", limit);
  if (limit > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return Error(fmt::format("memory limit {} does not fit a TOML integer", limit));
  }
  (*queue)->insert_or_assign("global_in_memory_capacity_kind", "bytes");
  (*queue)->insert_or_assign("global_in_memory_capacity", static_cast<int64_t>(limit));

  const std::string tmp = path + ".tmp";
  Fd out;
  out.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out.fd < 0) return ErrnoError("open " + tmp, errno);
  log::Info("Saving new config");
  if (auto w = WriteAll(out.fd, WriteToml(tree)); !w) return w.error().Wrap(tmp);
  // Durable before it replaces the file the engine reads at start.
  if (::fsync(out.fd) != 0) return ErrnoError("sync " + tmp, errno);

  const std::string backup = path + ".old";
  log::Info("Backing up old config");
  if (::rename(path.c_str(), backup.c_str()) != 0) return ErrnoError("rename " + path + " " + backup, errno);
  log::Info("Applying new config");
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    (void)::rename(backup.c_str(), path.c_str());
    return ErrnoError("rename " + tmp + " " + path, err);
  }
  return Ok();
}

void SetupZoralResources(const std::filesystem::path& configDir, const ZoralResourcesConfig& resources,
                         const std::filesystem::path& meminfo) {
  if (auto r = SetupZoralResourcesConfig(configDir, resources, meminfo); !r) {
    log::Warn("Unable to setup ZORAL resource usage config: {}", r.error().message());
  }
}

}  // namespace travik::zoral
