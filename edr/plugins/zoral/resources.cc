// resources.cc — rewriting the engine's settings file with its memory limit.
#include "edr/plugins/zoral/resources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include <toml++/toml.h>

#include "edr/core/file_util.h"
#include "edr/core/log.h"

namespace travik::zoral {
namespace {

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

  // The new file takes the old one's owner and mode and replaces it in one
  // rename: the engine finds the old file or the new one, also after a crash.
  const std::string tmp = path + ".tmp";
  log::Info("Saving new config");
  const FileOwnership owner{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
  if (auto w = WriteNewFile(tmp, WriteToml(tree), owner); !w) return w.error();

  // The backup is a second name of the old file.
  const std::string backup = path + ".old";
  log::Info("Backing up old config");
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return ErrnoError("remove " + backup, errno);
  if (::link(path.c_str(), backup.c_str()) != 0) {
    // A file system without hard links gets a copy.
    auto old = ReadFile(path);
    if (!old) return old.error();
    if (auto copied = ReplaceFile(backup, *old, owner); !copied) return copied;
  }
  log::Info("Applying new config");
  if (::rename(tmp.c_str(), path.c_str()) != 0) return ErrnoError("rename " + tmp + " " + path, errno);
  return SyncDirectoryOf(path);
}

void SetupZoralResources(const std::filesystem::path& configDir, const ZoralResourcesConfig& resources,
                         const std::filesystem::path& meminfo) {
  if (auto r = SetupZoralResourcesConfig(configDir, resources, meminfo); !r) {
    log::Warn("Unable to setup ZORAL resource usage config: {}", r.error().message());
  }
}

}  // namespace travik::zoral
