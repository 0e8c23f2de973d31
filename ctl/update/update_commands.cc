#include "ctl/update/update_commands.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "ctl/common/run_program.h"
#include "ctl/config/config_commands.h"
#include "ctl/proto/ctl_client.h"
#include "ctl/update/package_manager.h"
#include "edr/core/file_util.h"
#include "edr/core/log.h"

namespace travik::ctl {
namespace {

namespace fs = std::filesystem;

Result<void> Systemctl(const char* action) {
  auto run = RunProgram({"systemctl", action, kServiceUnit});
  if (run.error) return *run.error;
  return Ok();
}

// The path named by the last "ARG1=" line of the update marker.
std::string ArchiveFromMarker(const std::string& text) {
  std::string path;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line, '\n');) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t eq; (eq = line.find('=', start)) != std::string::npos; start = eq + 1) {
      pieces.push_back(line.substr(start, eq - start));
    }
    pieces.push_back(line.substr(start));
    if (pieces.size() >= 2 && pieces[0] == "ARG1") path = pieces[1];
  }
  return path;
}

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Removes the named path when the scope ends, whatever happened.
struct RemoveAtExit {
  fs::path path;
  bool recursive = false;
  ~RemoveAtExit() {
    if (path.empty()) return;
    std::error_code ec;
    if (recursive) {
      fs::remove_all(path, ec);
    } else {
      fs::remove(path, ec);
    }
  }
};

Result<void> WriteAll(int fd, std::string_view data, const std::string& path) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("write " + path, errno);
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Result<void> WriteEntry(unzFile zip, const fs::path& dest) {
  // Not through a link someone left in the directory.
  const int fd = ::open(dest.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoError("open " + dest.string(), errno);
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    ::close(fd);
    return Error("unable to open the archive entry for " + dest.filename().string());
  }
  char buf[65536];
  Result<void> result = Ok();
  for (;;) {
    const int got = unzReadCurrentFile(zip, buf, sizeof(buf));
    if (got < 0) {
      result = Error(fmt::format("unable to read the archive entry for {} (error {})", dest.filename().string(), got));
      break;
    }
    if (got == 0) break;
    result = WriteAll(fd, std::string_view(buf, static_cast<size_t>(got)), dest.string());
    if (!result) break;
  }
  if (unzCloseCurrentFile(zip) != UNZ_OK && result) {
    result = Error("the archive entry for " + dest.filename().string() + " is damaged");
  }
  if (::close(fd) != 0 && result) result = ErrnoError("close " + dest.string(), errno);
  return result;
}

}  // namespace

Result<void> UnpackZip(const fs::path& zip_path, const fs::path& dir) {
  unzFile zip = unzOpen64(zip_path.c_str());
  if (!zip) return Error("zip: not a valid zip file: " + zip_path.string());
  Result<void> result = Ok();
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
      result = Error("zip: unable to read an entry of " + zip_path.string());
      break;
    }
    std::string entry(name);
    while (!entry.empty() && entry.back() == '/') entry.pop_back();
    const std::string base = entry.substr(entry.rfind('/') == std::string::npos ? 0 : entry.rfind('/') + 1);
    if (base.empty() || base == "." || base == "..") {
      result = Error(fmt::format("zip: entry \"{}\" names no file", name));
      break;
    }
    result = WriteEntry(zip, dir / base);
    if (!result) break;
  }
  unzClose(zip);
  return result;
}

Result<void> CopyFileAtomically(const fs::path& dest, const fs::path& src) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ErrnoError("open " + src.string(), errno);
  const fs::path dir = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
  std::string tmpl = (dir / "copyfileXXXXXX").string();
  const int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return ErrnoError("create a temporary file in " + dir.string(), err);
  }
  Result<void> result = Ok();
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(in, buf, sizeof(buf));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = ErrnoError("read " + src.string(), errno);
      break;
    }
    if (got == 0) break;
    result = WriteAll(out, std::string_view(buf, static_cast<size_t>(got)), tmpl);
    if (!result) break;
  }
  if (::close(out) != 0 && result) result = ErrnoError("close " + tmpl, errno);
  if (result && ::chmod(tmpl.c_str(), 0644) != 0) result = ErrnoError("chmod " + tmpl, errno);
  if (result && ::rename(tmpl.c_str(), dest.c_str()) != 0) result = ErrnoError("rename " + tmpl, errno);
  if (!result) ::unlink(tmpl.c_str());
  ::close(in);
  return result;
}

Result<void> InstallUpdate(const CtlEnv& env, const fs::path& zip) {
  const fs::path zip_dir = zip.has_parent_path() ? zip.parent_path() : fs::path(".");
  const fs::path zip_name = zip.filename();
  std::error_code ec;
  const fs::path start_dir = fs::current_path(ec);
  fs::path work_dir = zip_dir, work_zip = zip;
  bool in_temp = false;
  RemoveAtExit temp;
  std::string tmpl = (fs::temp_directory_path(ec) / "travikupdate-XXXXXX").string();
  if (::mkdtemp(tmpl.data())) {
    temp.path = tmpl;
    temp.recursive = true;
    const fs::path copy = temp.path / zip_name;
    log::Info("Copying update file {} to {}", zip.string(), copy.string());
    if (auto copied = CopyFileAtomically(copy, zip); !copied) {
      log::Err("Failed to copy file to a temporary directory: {}", copied.error().message());
    }
    if (::chdir(temp.path.c_str()) == 0) {
      work_dir = temp.path;
      work_zip = copy;
      in_temp = true;
    }
  }
  // The tool goes back where it started once the temporary directory is gone.
  struct BackTo {
    fs::path dir;
    ~BackTo() {
      if (!dir.empty()) (void)!::chdir(dir.c_str());
    }
  } back{in_temp ? start_dir : fs::path()};

  log::Info("Extracting update to {}", work_dir.string());
  if (auto unpacked = UnpackZip(work_zip, work_dir); !unpacked) {
    return Error("Couldn't extract zip file: " + unpacked.error().message());
  }
  std::vector<std::string> names;
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return Error("Failed to read directory: " + ec.message());
  std::sort(names.begin(), names.end());
  log::Info("Directory {}:", work_dir.string());
  for (const auto& name : names) log::Info("{}", name);

  auto pm = GetEdrPackageManager(env.paths);
  if (!pm) return pm.error();
  std::vector<std::string> packages;
  for (const auto& name : names) {
    if (Extension(name) != pm->PackageExt) {
      log::Info("Skipping non-package file {}", name);
      continue;
    }
    const fs::path package = work_dir / name;
    fs::path signature = package.string() + ".sign";
    if (!fs::exists(signature, ec)) signature = package.string() + ".sig";
    // Nothing is installed unchecked: without a certificate built in, the
    // package cannot be verified and is refused.
    if (env.code_sign_cert.empty()) {
      return Error(fmt::format("No certificate, refusing to install package {} without a signature check", name));
    }
    struct stat st{};
    if (::stat(signature.c_str(), &st) != 0) {
      return Error(fmt::format("signature not found for package {}: stat {}: {}", name, signature.string(),
                               std::strerror(errno)));
    }
    if (auto verified = VerifyFile(env.code_sign_cert, signature, package); !verified) {
      return Error(fmt::format("verification failed for package {} and signature {}: {}", name, signature.string(),
                               verified.error().message()));
    }
    log::Info("Package: {}, signature is correct", name);
    fs::remove(signature, ec);
    packages.push_back(in_temp ? "./" + name : (zip_dir / name).string());
  }
  if (auto installed = pm->InstallBulk(packages); !installed) {
    log::Err("Failed to install update: {}", installed.error().message());
    return Ok();
  }
  log::Info("Installed {} packages", packages.size());
  if (in_temp) fs::remove_all(temp.path, ec);
  fs::remove(work_zip, ec);
  fs::remove(env.paths.update_marker, ec);
  return Ok();
}

int Update(const CtlEnv& env, const std::vector<std::string>& args) {
  std::string zip;
  if (!args.empty()) {
    zip = args[0];
  } else {
    auto marker = ReadFile(env.paths.update_marker);
    if (!marker) {
      log::Err("Could not open {}: {}", env.paths.update_marker.string(), marker.error().message());
      return 0;
    }
    zip = ArchiveFromMarker(*marker);
  }
  std::error_code ec;
  RemoveAtExit archive{zip.empty() ? fs::path() : fs::absolute(zip, ec)};
  if (auto stopped = Systemctl("stop"); !stopped) {
    log::Err("Failed to stop travik: {}", stopped.error().message());
    return 0;
  }
  if (auto installed = InstallUpdate(env, zip); !installed) {
    log::Err("Failed to install update: {}", installed.error().message());
  }
  if (auto started = Systemctl("start"); !started) {
    log::Err("Failed to start travik: {}", started.error().message());
  }
  return 0;
}

int UpdateQuery(const CtlEnv& env) {
  log::Info("EDR update information");
  if (auto id = ReadFile(env.paths.machine_id)) log::Info("Machine ID on disk: {}", *id);
  auto printPackageVersion = [&env]() -> Result<void> {
    if (auto platform = GetPlatformInformation(env.paths); !platform) {
      log::Err("Failed to get platform information: {}", platform.error().message());
    } else {
      log::Info("Platform information: os '{}', family '{}', version '{}'", platform->platform, platform->family,
                platform->version);
    }
    auto pm = GetEdrPackageManager(env.paths);
    if (!pm) return pm.error();
    log::Info("Detected package manager: {}", pm->Describe());
    auto query = pm->Query(kPackageName);
    if (query.error) return *query.error;
    log::Info("{}", query.output);
    return Ok();
  };
  if (auto r = printPackageVersion(); !r) log::Err("Package version error: {}", r.error().message());
  return 0;
}

int AgentUpdate(const CtlEnv& env) {
  proto::UpdateCommand request;
  request.mutable_update_agent();
  if (auto r = env.client->Update(env.request_deadline, request); !r) {
    log::Fatal("Command error: {}", r.error().message());
  }
  return 0;
}

int Uninstall(const CtlEnv& env) {
  if (auto stopped = Systemctl("stop"); !stopped) {
    log::Err("Failed to stop travik: {}", stopped.error().message());
    return 0;
  }
  auto uninstallEdr = [&env]() -> Result<void> {
    auto pm = GetEdrPackageManager(env.paths);
    if (!pm) return pm.error();
    if (auto stopped = Systemctl("stop"); !stopped) {
      log::Err("Failed to stop travik: {}", stopped.error().message());
      return stopped;
    }
    return pm->RemovePkg({kPackageName});
  };
  if (auto r = uninstallEdr(); !r) log::Err("{}", r.error().message());
  return 0;
}

int Restart(const CtlEnv&, const std::vector<std::string>& args) {
  if (auto stopped = Systemctl("stop"); !stopped) {
    log::Err("Failed to stop travik: {}", stopped.error().message());
  } else if (!args.empty()) {
    std::error_code ec;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    log::Info("wd: {}, executing script {} [{}]", fs::current_path(ec).string(), args[0], fmt::join(rest, " "));
    std::vector<std::string> argv = {"bash"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.capture = true;
    options.timeout = std::chrono::seconds(60);
    auto run = RunProgram(argv, options);
    if (run.error) log::Err("Error executing script: {}", run.error->message());
    if (!run.output.empty()) log::Info("{}", run.output);
  }
  if (auto started = Systemctl("start"); !started) {
    log::Err("Failed to start travik afterwards: {}", started.error().message());
  }
  return 0;
}

}  // namespace travik::ctl
