#include "ctl/cache/cache_commands.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "ctl/legacy_cache/disk_cache_queue.h"
#include "edr/core/file_util.h"
#include "edr/core/log.h"
#include "edr/pipeline/upload_queue.h"
#include "qor/xdr/api/solvane_service.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace travik::ctl {
namespace {

namespace fs = std::filesystem;
using qor::xdr::api::UploadEventsRequest;
using qor::xdr::endpoint::Event;

std::string CacheDir(const CtlEnv& env) { return (env.paths.working_dir / "evc2").string(); }

// The argument when exactly one is given, else the current cache.
std::string CacheDirFromArgs(const CtlEnv& env, const std::vector<std::string>& args) {
  return args.size() == 1 ? args[0] : CacheDir(env);
}

bool IsItemFile(const std::string& name) { return name.size() > 4 && name.starts_with("item_"); }

UploadEventsRequest ReadItem(const fs::path& path) {
  const std::string name = path.filename().string();
  auto bytes = ReadFile(path);
  if (!bytes) log::Fatal("Unable to read cache item {}: {}", name, bytes.error().message());
  UploadEventsRequest request;
  if (!request.ParseFromString(*bytes)) {
    log::Fatal("Unable to parse cache item {}: {}", name, "unable to decode " + request.GetTypeName());
  }
  return request;
}

std::vector<fs::directory_entry> ListCache(const std::string& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) log::Fatal("Unable to read cache: open {}: {}", dir, ec.message());
  return entries;
}

Result<std::string> EventJson(const Event& event, bool indented) {
  google::protobuf::util::JsonPrintOptions options;
  options.add_whitespace = indented;
  std::string out;
  auto st = google::protobuf::util::MessageToJsonString(event, &out, options);
  if (!st.ok()) return Error(std::string(st.message()));
  return out;
}

// Removes every file of `paths` that is not a directory, printing each path;
// stops at the first that cannot be removed.
bool RemoveFiles(const std::vector<std::string>& paths, bool skip_directories) {
  for (const auto& path : paths) {
    struct stat st{};
    if (skip_directories && (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))) continue;
    if (::remove(path.c_str()) != 0) {
      log::Err("Error removing file {}: remove {}: {}", path, path, std::strerror(errno));
      return false;
    }
    if (skip_directories) log::Info("{}", path);
  }
  return true;
}

}  // namespace

void DqLogger::Log(int level, std::string_view text) {
  if (level == kDqDetail || level == kDqInfo) {
    log::Info("[dq] {}", text);
  } else if (level == kDqError) {
    log::Err("[dq] {}", text);
  }
}

Result<std::vector<std::string>> Glob(const std::string& pattern) {
  glob_t g{};
  const int r = ::glob(pattern.c_str(), 0, nullptr, &g);
  std::vector<std::string> out;
  if (r == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  }
  ::globfree(&g);
  if (r != 0 && r != GLOB_NOMATCH) return Error("syntax error in pattern");
  return out;
}

int ClearCache(const CtlEnv& env) {
  auto paths = Glob(env.paths.working_dir.string() + "/evc/*");
  if (!paths) {
    log::Err("Error: {}", paths.error().message());
    return 0;
  }
  if (auto older = Glob(env.paths.old_event_cache.string() + "/*")) {
    paths->insert(paths->end(), older->begin(), older->end());
  }
  if (!RemoveFiles(*paths, true)) return 0;
  log::Info("Cache cleared");
  return 0;
}

int ClearLogs(const CtlEnv& env) {
  auto paths = Glob(env.LogDir().string() + "/*");
  if (!paths) {
    log::Err("Error: {}", paths.error().message());
    return 0;
  }
  if (!RemoveFiles(*paths, false)) return 0;
  log::Info("Logs cleared");
  return 0;
}

int CacheDump(const CtlEnv& env, const std::vector<std::string>& args) {
  const std::string dir = CacheDirFromArgs(env, args);
  log::Info("Loading cache from {}", dir);
  std::vector<std::pair<fs::file_time_type, fs::path>> items;
  for (const auto& entry : ListCache(dir)) {
    std::error_code ec;
    const auto mtime = entry.last_write_time(ec);
    if (ec) log::Fatal("Unable to read info: lstat {}: {}", entry.path().string(), ec.message());
    items.emplace_back(mtime, entry.path());
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [mtime, path] : items) {
    if (!IsItemFile(path.filename().string())) continue;
    const UploadEventsRequest request = ReadItem(path);
    for (const Event& event : request.events()) {
      auto json = EventJson(event, true);
      log::Info("{}", json ? *json : json.error().message());
    }
  }
  return 0;
}

int CacheStat(const CtlEnv& env, const std::vector<std::string>& args) {
  const std::string dir = CacheDirFromArgs(env, args);
  log::Info("Loading cache from {}", dir);
  std::vector<fs::path> items;
  for (const auto& entry : ListCache(dir)) items.push_back(entry.path());
  std::sort(items.begin(), items.end());
  uint64_t events = 0, requests = 0, bytes = 0;
  for (const auto& path : items) {
    if (!IsItemFile(path.filename().string())) continue;
    const UploadEventsRequest request = ReadItem(path);
    ++requests;
    for (const Event& event : request.events()) {
      ++events;
      bytes += event.ByteSizeLong();
    }
  }
  if (events == 0 || requests == 0) {
    log::Info("No events found to complete stats");
    return 0;
  }
  const double e = static_cast<double>(events), b = static_cast<double>(bytes);
  log::Info("Total events: {}", events);
  log::Info("Average events size: ~{:.6f} bytes or ~{:.6f} Kb", b / e, b / e / 1024);
  log::Info("Total requests: {}", requests);
  log::Info("Average events per request: ~{:.6f}", e / static_cast<double>(requests));
  return 0;
}

int CacheMigrate(const CtlEnv& env) {
  auto machine_id = ReadFile(env.paths.machine_id);
  if (!machine_id) {
    log::Fatal("Unable to read machine id at {}: {}", env.paths.machine_id.string(), machine_id.error().message());
  }
  legacy::Encoder<std::optional<Event>> encoder;
  encoder.Encode = [](const std::optional<Event>& event) -> Result<std::string> {
    std::string out;
    if (event) event->SerializeToString(&out);
    return out;
  };
  encoder.Decode = [id = *machine_id](const std::string& bytes) -> Result<std::optional<Event>> {
    Event event;
    if (!event.ParseFromString(bytes)) return std::optional<Event>();
    event.mutable_host()->set_machine_id(id);
    return std::optional<Event>(std::move(event));
  };
  legacy::DiskQueue<std::optional<Event>> old(std::move(encoder), {}, /*os_caching=*/true);
  if (auto opened = old.OpenAt(env.paths.working_dir / "evc"); !opened) log::Fatal("Unable to open old cache");

  auto queue = UploadQueue::Make({WithDiskQueueOptions({WithLogger(std::make_shared<DqLogger>()),
                                                         InvalidateCache(true)})});
  if (!queue) log::Fatal("Unable to init new queue");
  if (auto opened = (*queue)->OpenAt(env.paths.working_dir / "evc2"); !opened) {
    log::Fatal("Unable to open new cache: {}", opened.error().message());
  }
  int64_t taken = 0, migrated = 0;
  for (auto item = old.Dequeue(); item; item = old.Dequeue(), ++taken) {
    log::Info("Validating event {} from old cache", taken);
    if (!*item) {
      log::Warn("Event {} is corrupted: cannot be decoded", taken);
      continue;
    }
    if (auto json = EventJson(**item, false); !json) {
      log::Warn("Event {} is corrupted: contains invalid data: {}", taken, json.error().message());
      continue;
    }
    if (auto queued = (*queue)->Enqueue(std::move(**item)); !queued) {
      log::Err("Unable to migrate event {}: error: {}", taken, queued.error().message());
      continue;
    }
    ++migrated;
    // Each full batch goes to disk at once: a long migration never makes the
    // memory queue drop batches.
    if (migrated % UploadQueue::kDefaultBatchSize == 0) {
      if (auto synced = (*queue)->Sync(); !synced) log::Err("{}", synced.error().message());
    }
  }
  if (auto closed = (*queue)->Close(); !closed) log::Err("{}", closed.error().message());
  log::Info("Migrated {} from {} events", migrated, taken);
  return 0;
}

}  // namespace travik::ctl
