#include "server/endpoints/report_store.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "core/serde/json.h"
#include "core/settings/plugins_settings.h"

namespace zoral::server {
namespace {

bool is_report_name(std::string_view name) {
  constexpr std::string_view kExt = ".json";
  // A name that is only ".json" has no extension.
  return name.size() > kExt.size() && name.ends_with(kExt);
}

Result<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::last_os_error();
  std::stringstream s;
  s << in.rdbuf();
  if (in.bad()) return Error::last_os_error();
  return s.str();
}

}  // namespace

std::optional<ReportStore> ReportStore::from_settings(const Settings& settings) {
  const auto& reporting = settings.plugins.reporting;
  if (!reporting || settings::is_plugin_disabled("file")) return std::nullopt;
  auto file = reporting->find("file");
  if (file == reporting->end()) return std::nullopt;
  const settings::Value* dir = file->second.find("reports_dir");
  const std::string* text = dir ? dir->get<std::string>() : nullptr;
  if (!text || text->empty()) return std::nullopt;
  return ReportStore(*text);
}

Result<void> ReportStore::ensure_dir() const {
  struct stat st{};
  if (::lstat(dir_.c_str(), &st) != 0) {
    if (errno != ENOENT) return Error::last_os_error();
    if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) return Error::last_os_error();
    if (::lstat(dir_.c_str(), &st) != 0) return Error::last_os_error();
  }
  if (S_ISLNK(st.st_mode)) return Error::msg("reports directory is a symbolic link: " + debug_quote(dir_));
  if (!S_ISDIR(st.st_mode)) return Error::msg("reports directory is not a directory: " + debug_quote(dir_));
  if (st.st_uid != ::geteuid()) return Error::msg("reports directory is owned by another user: " + debug_quote(dir_));
  return {};
}

Result<std::vector<StoredReport>> ReportStore::load_reports(uint64_t count, bool remove) const {
  std::vector<StoredReport> out;
  if (count == 0) return out;
  if (auto ok = ensure_dir(); !ok) return std::move(ok).error();
  DIR* d = ::opendir(dir_.c_str());
  if (d == nullptr) return Error::last_os_error();
  while (out.size() < count) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) break;
    std::string name = e->d_name;
    if (!is_report_name(name)) continue;
    std::string path = dir_ + "/" + name;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    auto text = read_whole(path);
    if (!text) {
      log::error("unable to read report {}: {}", debug_quote(path), text.error().to_string());
      ::unlink(path.c_str());
      continue;
    }
    auto value = serde::parse_json(*text);
    if (!value) {
      log::error("unable to read report {}: {}", debug_quote(path), serde::with_position(value.error(), *text));
      ::unlink(path.c_str());
      continue;
    }
    if (remove && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
      Error err = Error::last_os_error();
      ::closedir(d);
      return err;
    }
    out.push_back(StoredReport{std::move(path), std::move(*value)});
  }
  ::closedir(d);
  return out;
}

Result<void> ReportStore::remove_reports(const std::vector<std::string>& paths) const {
  for (const std::string& p : paths) {
    if (::unlink(p.c_str()) != 0) return Error::last_os_error();
  }
  return {};
}

void remove_report(const ReportStore& store, const std::string& path) {
  if (auto ok = store.remove_reports({path}); !ok) {
    log::error("unable to remove report from disk: {}: {}", debug_quote(path), ok.error().to_string());
  }
}

}  // namespace zoral::server
