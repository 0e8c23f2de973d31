#include "server/endpoints/report_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/error/debug_text.h"
#include "core/logging/log.h"
#include "core/serde/json.h"
#include "core/settings/plugins_settings.h"
#include "server/engine/durable_file.h"

namespace zoral::server {
namespace {

bool is_report_name(std::string_view name) {
  constexpr std::string_view kExt = ".json";
  // A name that is only ".json" has no extension.
  return name.size() > kExt.size() && name.ends_with(kExt);
}

// What a directory entry turned out to be.
enum class Entry { Report, Skip, Unusable };

// Reads one entry of the open directory without following a link. A FIFO or device is not
// waited on: it is opened without blocking and then refused as not a regular file.
Entry read_entry(int dir_fd, const char* name, std::string& text, std::string& why) {
  struct stat st{};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Entry::Skip;  // gone meanwhile
  if (S_ISDIR(st.st_mode)) return Entry::Skip;
  int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Entry::Skip;
    why = errno == ELOOP ? "it is a symbolic link" : IoError::last().to_string();
    return Entry::Unusable;
  }
  Entry out = Entry::Report;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    out = Entry::Unusable;
  }
  char buf[65536];
  while (out == Entry::Report) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = IoError::last().to_string();
      out = Entry::Unusable;
    }
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

ReportClaim& ReportClaim::operator=(ReportClaim&& other) noexcept {
  if (this != &other) {
    release();
    claims_ = std::move(other.claims_);
    reports_ = std::move(other.reports_);
    other.claims_.reset();
    other.reports_.clear();
  }
  return *this;
}

void ReportClaim::release() {
  if (!claims_) return;
  std::lock_guard lock(claims_->mu);
  for (const StoredReport& r : reports_) claims_->paths.erase(r.path);
  claims_.reset();
}

Result<void> ReportClaim::delivered() {
  std::optional<Error> first;
  for (const StoredReport& r : reports_) {
    if (::unlink(r.path.c_str()) == 0) continue;
    Error e = Error::last_os_error();
    log::error("unable to remove report from disk: {}: {}", debug_quote(r.path), e.to_string());
    if (!first) first = std::move(e);
  }
  release();
  reports_.clear();
  if (first) return std::move(*first);
  return {};
}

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

Result<void> ReportStore::ensure_dir() const { return ensure_private_dir(dir_); }

void ReportStore::move_bad(const std::string& path, const std::string& why) const {
  log::error("unable to read report {}: {}", debug_quote(path), why);
  const std::string bad_dir = dir_ + "/" + std::string(kBadReportsDir);
  auto made = ensure_private_dir(bad_dir);
  auto moved = made ? move_aside(path, bad_dir + path.substr(dir_.size())) : Result<std::string>(made.error());
  if (moved) log::error("moved unreadable report {} to {}", debug_quote(path), debug_quote(*moved));
  else log::error("unable to move unreadable report {} aside: {}", debug_quote(path), moved.error().to_string());
}

Result<ReportClaim> ReportStore::claim_reports(uint64_t count) const {
  ReportClaim claim;
  claim.claims_ = shared_->claims;
  if (count == 0) return claim;
  if (auto ok = ensure_dir(); !ok) return std::move(ok).error();
  int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return Error::last_os_error();
  DIR* d = ::fdopendir(dir_fd);
  if (d == nullptr) {
    Error e = Error::last_os_error();
    ::close(dir_fd);
    return e;
  }
  while (claim.reports_.size() < count) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) break;
    if (!is_report_name(e->d_name)) continue;
    std::string path = dir_ + "/" + e->d_name;
    {
      // Taken now, so that no other fetch reads it meanwhile.
      std::lock_guard lock(shared_->claims->mu);
      if (!shared_->claims->paths.insert(path).second) continue;
    }
    std::string text, why;
    Entry entry = read_entry(dir_fd, e->d_name, text, why);
    std::optional<serde::Value> value;
    if (entry == Entry::Report) {
      auto parsed = serde::parse_json(text);
      if (parsed) value = std::move(*parsed);
      else why = serde::with_position(parsed.error(), text);
    }
    if (!value) {
      if (entry != Entry::Skip) move_bad(path, why);
      std::lock_guard lock(shared_->claims->mu);
      shared_->claims->paths.erase(path);
      continue;
    }
    claim.reports_.push_back(StoredReport{std::move(path), std::move(*value)});
  }
  ::closedir(d);
  return claim;
}

}  // namespace zoral::server
