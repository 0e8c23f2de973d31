#include "edr/core/rotator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <fmt/format.h>
#include <fnmatch.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

namespace travik {
namespace {

// Decimal with an optional sign, as the older file names carry it.
Result<int64_t> ParseIndex(std::string_view text) {
  std::string_view digits = text;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size()) {
    return Error(fmt::format("strconv.Atoi: parsing \"{}\": invalid syntax", text));
  }
  if (ec == std::errc::result_out_of_range || value > (neg ? 9223372036854775808ULL : 9223372036854775807ULL)) {
    return Error(fmt::format("strconv.Atoi: parsing \"{}\": value out of range", text));
  }
  return neg ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

std::string_view ExtOf(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

}  // namespace

std::filesystem::path LogFile::GetPath() const {
  if (index == 0) return dir / (filename + ext);
  return dir / fmt::format("{}.{}{}", filename, index, ext);
}

Result<LogFile> NewLogFile(const std::filesystem::path& path) {
  LogFile f;
  std::string name = path.filename().string();
  f.dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  f.ext = std::string(ExtOf(name));
  name.resize(name.size() - f.ext.size());
  std::string_view second = ExtOf(name);
  if (!second.empty()) {
    auto index = ParseIndex(second.substr(1));
    if (!index) return index.error();
    f.index = *index;
    name.resize(name.size() - second.size());
  }
  f.filename = std::move(name);
  return f;
}

RotatorOption WithRotationSize(int64_t bytes) {
  return [bytes](Rotator& r) { r.max_size_ = bytes; };
}
RotatorOption WithRotationCount(int64_t count) {
  return [count](Rotator& r) { r.max_log_count_ = count; };
}
RotatorOption WithStdStreamsRedirect() {
  return [](Rotator& r) { r.redirect_std_ = true; };
}

Result<std::unique_ptr<Rotator>> Rotator::New(const std::filesystem::path& path,
                                              std::initializer_list<RotatorOption> options) {
  auto file = NewLogFile(path);
  if (!file) return file.error();
  std::unique_ptr<Rotator> r(new Rotator());
  r->current_ = std::move(*file);
  for (const RotatorOption& option : options) option(*r);

  // Names of an older log layout ("ep.log.*", "ep_202*.log").
  const std::string older = r->current_.filename + r->current_.ext + ".*";
  const std::string dated = r->current_.filename + "_202*" + r->current_.ext;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(r->current_.dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (fnmatch(older.c_str(), name.c_str(), 0) == 0 || fnmatch(dated.c_str(), name.c_str(), 0) == 0) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
  if (auto opened = r->OpenCurrent(); !opened) return opened.error();
  return r;
}

Rotator::~Rotator() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> Rotator::OpenCurrent() {
  const auto path = current_.GetPath();
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
  if (fd < 0) return ErrnoError("open " + path.string(), errno);
  // Entries can carry command lines: a log left readable by others (by an
  // older agent) is closed to them; its group may read, not write.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 0027) != 0) (void)::fchmod(fd, st.st_mode & 07740);
  fd_ = fd;
  current_size_ = 0;
  if (redirect_std_) {
    ::dup2(fd_, STDOUT_FILENO);
    ::dup2(fd_, STDERR_FILENO);
  }
  return Ok();
}

Result<size_t> Rotator::Write(std::string_view bytes) {
  std::lock_guard lk(mu_);
  if (current_size_ + static_cast<int64_t>(bytes.size()) > max_size_ || fd_ < 0) {
    if (auto rotated = Rotate(); !rotated) return rotated.error();
  }
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      current_size_ += static_cast<int64_t>(written);
      return ErrnoError("write " + current_.GetPath().string(), err);
    }
    written += static_cast<size_t>(n);
  }
  current_size_ += static_cast<int64_t>(written);
  return written;
}

Result<void> Rotator::Rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::error_code ec;
  std::vector<LogFile> kept;
  std::filesystem::directory_iterator it(current_.dir, ec);
  if (ec) return Error(fmt::format("open {}: {}", current_.dir.string(), ec.message()));
  for (const auto& entry : it) {
    auto f = NewLogFile(entry.path());
    // Only this log's own files take part; other files in the directory stay.
    if (f && f->filename == current_.filename) kept.push_back(std::move(*f));
  }
  std::sort(kept.begin(), kept.end(), [](const LogFile& a, const LogFile& b) { return a.index > b.index; });
  for (const LogFile& f : kept) {
    if (f.index < max_log_count_ && f.ext == ".gz") {
      LogFile next = f;
      next.index = f.index + 1;
      std::filesystem::rename(f.GetPath(), next.GetPath(), ec);
      if (ec) return Error(fmt::format("rename {} {}: {}", f.GetPath().string(), next.GetPath().string(), ec.message()));
    } else if (f.index > 0) {
      std::filesystem::remove(f.GetPath(), ec);
      if (ec) return Error(fmt::format("remove {}: {}", f.GetPath().string(), ec.message()));
    }
  }
  LogFile target = current_;
  target.index = 1;
  target.ext = ".gz";
  if (auto compressed = Compress(current_.GetPath(), target.GetPath()); !compressed) return compressed;
  return OpenCurrent();
}

Result<void> Rotator::Compress(const std::filesystem::path& from, const std::filesystem::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    if (errno == ENOENT) return Ok();  // nothing written yet
    return ErrnoError("open " + from.string(), errno);
  }
  const int out_fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kLogFileMode);
  gzFile out = out_fd < 0 ? nullptr : gzdopen(out_fd, "wb");
  if (!out) {
    int err = errno;
    if (out_fd >= 0) ::close(out_fd);
    ::close(in);
    return ErrnoError("open " + to.string(), err);
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(in);
      gzclose(out);
      return ErrnoError("read " + from.string(), err);
    }
    if (n == 0) break;
    if (gzwrite(out, buf, static_cast<unsigned>(n)) != n) {
      ::close(in);
      gzclose(out);
      return Error("write " + to.string() + ": compression failed");
    }
  }
  ::close(in);
  std::error_code ec;
  std::filesystem::remove(from, ec);
  const int closed = gzclose(out);
  if (ec) return Error(fmt::format("remove {}: {}", from.string(), ec.message()));
  if (closed != Z_OK) return Error("close " + to.string() + ": compression failed");
  return Ok();
}

}  // namespace travik
