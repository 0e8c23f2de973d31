#include "ctl/bugreport/bug_report.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>

#include "ctl/cache/cache_commands.h"
#include "ctl/common/run_program.h"
#include "ctl/config/config_commands.h"
#include "edr/core/file_util.h"
#include "edr/core/log.h"

namespace travik::ctl {
namespace {

namespace fs = std::filesystem;

std::string Rfc3339Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[40];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string out(stamp);
  // "+0200" → "+02:00"; UTC is written "Z".
  if (out.ends_with("+0000")) return out.substr(0, out.size() - 5) + "Z";
  out.insert(out.size() - 2, ":");
  return out;
}

Result<std::string> LastLines(const fs::path& path, size_t count) {
  auto text = ReadFile(path);
  if (!text) return text.error();
  size_t at = text->size();
  for (size_t lines = 0; at > 0 && lines <= count;) {
    if ((*text)[--at] == '\n') ++lines;
  }
  return text->substr(at == 0 ? 0 : at + 1);
}

class ZipWriter {
 public:
  explicit ZipWriter(zipFile zip) : zip_(zip) {}
  ~ZipWriter() { zipClose(zip_, nullptr); }
  Result<void> Add(const std::string& name, std::string_view data) {
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    info.tmz_date = {static_cast<uInt>(t.tm_sec), static_cast<uInt>(t.tm_min), static_cast<uInt>(t.tm_hour),
                     static_cast<uInt>(t.tm_mday), static_cast<uInt>(t.tm_mon), static_cast<uInt>(t.tm_year + 1900)};
    if (zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 1) != ZIP_OK) {
      return Error("unable to add " + name + " to the archive");
    }
    const bool written = data.empty() || zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
    const bool closed = zipCloseFileInZip(zip_) == ZIP_OK;
    if (!written || !closed) return Error("unable to write " + name + " to the archive");
    return Ok();
  }

 private:
  zipFile zip_;
};

}  // namespace

BugReport StandardBugReport(const CtlEnv& env, const std::vector<BugReportOption>& options) {
  BugReport report;
  const HostPaths& p = env.paths;
  if (auto logs = Glob(env.LogDir().string() + "/*")) {
    report.CollectFiles.insert(report.CollectFiles.end(), logs->begin(), logs->end());
  }
  if (auto plugins = Glob(p.plugins_dir.string() + "/*_config.yml")) {
    report.CollectFiles.insert(report.CollectFiles.end(), plugins->begin(), plugins->end());
  }
  for (const fs::path& f : {p.machine_id, p.etc / "os-release", p.proc / "version"}) {
    report.CollectFiles.push_back(f.string());
  }
  report.NamedFiles.push_back({"config.json", [path = p.config]() -> Result<std::string> {
                                 auto config = LoadConfigFromFile(path);
                                 if (!config) return config.error();
                                 return DumpConfig(*config).dump(4);
                               }});
  report.NamedFiles.push_back({"syslog.tail", []() -> Result<std::string> {
                                 auto tail = LastLines("/var/log/syslog", 2000);
                                 return tail ? tail : LastLines("/var/log/messages", 2000);
                               }});
  report.Commands.push_back({"packages.txt", {"dpkg-query", "-W"}});
  report.Commands.push_back({"uname.txt", {"uname", "-a"}});
  report.Commands.push_back({"ps.txt", {"ps", "-eo", "pid,ppid,user,rss,vsz,etime,args"}});
  report.Commands.push_back({"travikctl.status", {"/proc/self/exe", "status", "-c", "--bpf", "-vvv"}});
  for (const auto& option : options) option(report);
  return report;
}

Result<fs::path> BugReport::Save(const fs::path& dir) const {
  const fs::path path = dir / (Rfc3339Now() + ".zip");
  log::Info("Creating bug report at {}", path.string());
  // Logs and host facts: for root's eyes only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    auto err = ErrnoError("open " + path.string(), errno);
    log::Err("Unable to create bug report: {}", err.message());
    return err;
  }
  ::close(fd);
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) {
    Error err("unable to create the archive " + path.string());
    log::Err("Unable to create bug report: {}", err.message());
    return err;
  }
  ZipWriter zip(zf);
  nlohmann::ordered_json meta;
  meta["CollectFiles"] = CollectFiles;
  meta["NamedFiles"] = nlohmann::json::array();
  for (const auto& f : NamedFiles) meta["NamedFiles"].push_back(f.Name);
  meta["Commands"] = nlohmann::json::array();
  for (const auto& c : Commands) meta["Commands"].push_back({{"Name", c.Name}, {"Args", c.Args}});
  auto add = [&zip](const std::string& name, std::string_view data) {
    if (auto r = zip.Add(name, data); !r) log::Warn("{}", r.error().message());
  };
  add("meta.json", meta.dump(4));
  for (const auto& file : CollectFiles) {
    auto data = ReadFile(file);
    if (!data) {
      log::Warn("Unable to collect file {}: {}", file, data.error().message());
      continue;
    }
    add(fs::path(file).relative_path().string(), *data);
  }
  for (const auto& named : NamedFiles) {
    auto data = named.Contents();
    if (!data) {
      log::Warn("Unable to collect {}: {}", named.Name, data.error().message());
      continue;
    }
    add(named.Name, *data);
  }
  for (const auto& command : Commands) {
    RunOptions options;
    options.capture = true;
    options.timeout = CommandLimit;
    auto run = RunProgram(command.Args, options);
    if (run.error) run.output += "\n" + run.error->message() + "\n";
    add(command.Name, run.output);
  }
  log::Info("Bug report successfully created: {}", path.string());
  return path;
}

int BugReportCommand(const CtlEnv& env, const std::vector<std::string>& args, bool exclude_cache) {
  std::vector<BugReportOption> options;
  if (!exclude_cache) {
    options.push_back([&env](BugReport& report) {
      for (const char* cache : {"/evc/*", "/evc2/*"}) {
        if (auto files = Glob(env.paths.working_dir.string() + cache)) {
          report.CollectFiles.insert(report.CollectFiles.end(), files->begin(), files->end());
        }
      }
    });
  }
  BugReport report = StandardBugReport(env, options);
  fs::path dir;
  if (!args.empty()) {
    dir = args[0];
  } else {
    std::error_code ec;
    dir = fs::current_path(ec);
    if (ec) {
      log::Err("Failed to get cwd");
      return 0;
    }
  }
  std::error_code ec;
  if (!fs::exists(dir, ec)) fs::create_directories(dir, ec);
  (void)report.Save(dir);
  return 0;
}

}  // namespace travik::ctl
