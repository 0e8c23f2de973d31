#include "edr/state/packages.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "edr/core/log.h"
#include "edr/state/proc_fs.h"

namespace travik::state {
namespace {

struct CommandOutput {
  std::string text;
  int status = -1;
  std::string error;  // set when the program could not run or failed
};

// Runs a program without a shell; standard error joins the output when asked.
CommandOutput Run(const std::string& program, const std::vector<std::string>& args, bool with_stderr) {
  CommandOutput out;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    out.error = std::strerror(errno);
    return out;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    out.error = std::strerror(errno);
    ::close(fds[0]), ::close(fds[1]);
    return out;
  }
  if (pid == 0) {
    ::dup2(fds[1], 1);
    int devnull = ::open("/dev/null", O_RDWR);
    if (with_stderr) ::dup2(fds[1], 2);
    else if (devnull >= 0) ::dup2(devnull, 2);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.text.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (out.status != 0) out.error = out.status == 127 ? "unable to run " + program : fmt::format("exit status {}", out.status);
  return out;
}

std::vector<std::vector<std::string>> FieldLines(const std::string& text, bool skip_first) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && skip_first) {
      first = false;
      continue;
    }
    first = false;
    std::istringstream f(line);
    std::vector<std::string> fields;
    std::string w;
    while (f >> w) fields.push_back(w);
    if (!fields.empty()) lines.push_back(std::move(fields));
  }
  return lines;
}

std::vector<Package> Scan(const PackageManager& pm, const std::vector<std::string>& args, bool with_stderr,
                          std::vector<Package> (*parse)(const std::string&), std::string* text = nullptr) {
  auto out = Run(pm.Executable, args, with_stderr);
  if (!out.error.empty()) {
    log::Err("Unable to get {} packages: {}", pm.Type, out.error);
    return {};
  }
  if (text) *text = out.text;
  return parse(out.text);
}

}  // namespace

std::string Package::String() const { return fmt::format("{} - {} ({})", GetName(), GetVersion(), GetSource()); }

std::vector<Package> ParseFlatpakList(const std::string& text) {
  std::vector<Package> out;
  for (const auto& f : FieldLines(text, true)) {
    if (f.size() == 1) out.push_back({f[0], "", ""});
    else if (f.size() == 2) out.push_back({f[0], "", f[1]});
    else if (f.size() == 3) out.push_back({f[0], f[1], f[2]});
  }
  return out;
}

std::vector<Package> ParseAptList(const std::string& text) {
  std::vector<Package> out;
  for (const auto& f : FieldLines(text, true)) {
    out.push_back({f[0].substr(0, f[0].find('/')), f.size() > 1 ? f[1] : "", ""});
  }
  return out;
}

std::vector<Package> ParseDpkgList(const std::string& text) {
  std::vector<Package> out;
  for (const auto& f : FieldLines(text, true)) {
    if (f[0] != "ii" || f.size() < 2) continue;
    out.push_back({f[1], f.size() > 2 ? f[2] : "", "dpkg"});
  }
  return out;
}

std::vector<Package> ParseDnfList(const std::string& text) {
  std::vector<Package> out;
  for (const auto& f : FieldLines(text, true)) {
    out.push_back({f[0], f.size() > 1 ? f[1] : "", f.size() > 2 ? f[2] : ""});
  }
  return out;
}

std::vector<Package> ParsePacmanList(const std::string& text) {
  std::vector<Package> out;
  for (const auto& f : FieldLines(text, true)) out.push_back({f[0], f.size() > 1 ? f[1] : "", ""});
  return out;
}

void FillAptSources(const std::string& show_text, std::vector<Package>* packages) {
  constexpr std::string_view kKey = "APT-Sources: ";
  size_t pos = 0;
  for (auto& p : *packages) {
    size_t at = show_text.find(p.Name, pos);
    if (at == std::string::npos) continue;
    size_t key = show_text.find(kKey, at);
    if (key == std::string::npos) return;
    size_t start = key + kKey.size();
    size_t nl = show_text.find('\n', start);
    p.Source = show_text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    pos = nl == std::string::npos ? show_text.size() : nl + 1;
  }
}

std::vector<Package> FlatpakPackageManager::GetInstalledPackages() const {
  return Scan(*this, {"list", "--all", "--columns=application,version,origin"}, true, ParseFlatpakList);
}

std::vector<Package> AptPackageManager::GetInstalledPackages() const {
  auto packages = Scan(*this, {"list", "--installed"}, false, ParseAptList);
  if (packages.empty()) return packages;
  std::vector<std::string> args{"show"};
  for (const auto& p : packages) args.push_back(p.Name);
  FillAptSources(Run(Executable, args, true).text, &packages);
  return packages;
}

std::vector<Package> DpkgPackageManager::GetInstalledPackages() const {
  return Scan(*this, {"-l"}, false, ParseDpkgList);
}
std::vector<Package> DnfPackageManager::GetInstalledPackages() const {
  return Scan(*this, {"list", "installed"}, true, ParseDnfList);
}
std::vector<Package> PacmanPackageManager::GetInstalledPackages() const {
  return Scan(*this, {"-Q"}, false, ParsePacmanList);
}

std::vector<std::shared_ptr<PackageManager>> GetPackageManagers() {
  std::vector<std::shared_ptr<PackageManager>> out;
  for (const char* name : {"pacman", "pamac", "yay", "dnf", "yum", "dpkg", "apt", "snap", "flatpak"}) {
    std::string path = LookPath(name);
    if (path.empty()) continue;
    std::string n = name;
    if (n == "apt") out.push_back(std::make_shared<AptPackageManager>(n, path));
    else if (n == "dnf") out.push_back(std::make_shared<DnfPackageManager>(n, path));
    else if (n == "dpkg") out.push_back(std::make_shared<DpkgPackageManager>(n, path));
    else if (n == "pacman") out.push_back(std::make_shared<PacmanPackageManager>(n, path));
    else if (n == "flatpak") out.push_back(std::make_shared<FlatpakPackageManager>(n, path));
    else out.push_back(std::make_shared<PackageManager>(n, path));
  }
  return out;
}

MultiPackageManagerScanner NewMultiPackageManagerScanner() {
  std::vector<std::shared_ptr<PackageManager>> scanners;
  for (auto& pm : GetPackageManagers()) {
    if (pm->IsScanner()) scanners.push_back(pm);
  }
  return MultiPackageManagerScanner(std::move(scanners));
}

std::vector<Package> MergeDebian(const std::vector<Package>& dpkg, const std::vector<Package>& apt) {
  std::map<std::string, Package> dpkg_index, apt_index;
  for (const auto& p : dpkg) dpkg_index[p.Name] = p;
  for (const auto& p : apt) apt_index[p.Name] = p;
  std::vector<Package> out;
  for (const auto& [name, p] : dpkg_index) {
    auto it = apt_index.find(name);
    out.push_back(it != apt_index.end() ? it->second : p);
  }
  return out;
}

std::vector<Package> MultiPackageManagerScanner::GetInstalledPackages() const {
  std::mutex mu;
  std::map<std::string, std::vector<Package>> lists;
  {
    std::vector<std::jthread> tasks;
    for (const auto& scanner : scanners_) {
      tasks.emplace_back([&, scanner] {
        auto packages = scanner->GetInstalledPackages();
        std::lock_guard lk(mu);
        lists[scanner->String()] = std::move(packages);
      });
    }
  }
  std::vector<Package> out;
  if (lists.count("dpkg") && lists.count("apt")) {
    out = MergeDebian(lists["dpkg"], lists["apt"]);
    lists.erase("dpkg");
    lists.erase("apt");
  }
  for (auto& [name, packages] : lists) out.insert(out.end(), packages.begin(), packages.end());
  return out;
}

}  // namespace travik::state
