// rotator.h — the agent's log file writer: rotates the file by size and keeps
// a bounded number of gzip-compressed older files beside it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "edr/core/error.h"

namespace travik {

// A log file name taken apart: "ep.log" is (ep, 0, ".log"), "ep.3.gz" is (ep, 3, ".gz").
struct LogFile {
  std::filesystem::path dir;
  std::string filename;
  int64_t index = 0;
  std::string ext;
  std::filesystem::path GetPath() const;
};
Result<LogFile> NewLogFile(const std::filesystem::path& path);

// Log files are the agent's alone: their entries can carry command lines.
inline constexpr mode_t kLogFileMode = 0600;

class Rotator;
using RotatorOption = std::function<void(Rotator&)>;
RotatorOption WithRotationSize(int64_t bytes);
RotatorOption WithRotationCount(int64_t count);
// Points standard output and error at each new current file.
RotatorOption WithStdStreamsRedirect();

class Rotator {
 public:
  static Result<std::unique_ptr<Rotator>> New(const std::filesystem::path& path,
                                              std::initializer_list<RotatorOption> options = {});
  ~Rotator();
  Rotator(const Rotator&) = delete;
  Rotator& operator=(const Rotator&) = delete;

  // Appends one entry, rotating first when it would pass the size limit.
  Result<size_t> Write(std::string_view bytes);

  int64_t MaxSize() const { return max_size_; }
  int64_t MaxLogCount() const { return max_log_count_; }

 private:
  friend RotatorOption WithRotationSize(int64_t);
  friend RotatorOption WithRotationCount(int64_t);
  friend RotatorOption WithStdStreamsRedirect();
  Rotator() = default;
  Result<void> OpenCurrent();
  Result<void> Rotate();
  Result<void> Compress(const std::filesystem::path& from, const std::filesystem::path& to);

  LogFile current_;
  int64_t max_size_ = 4194304;
  int64_t max_log_count_ = 10;
  bool redirect_std_ = false;
  int64_t current_size_ = 0;
  int fd_ = -1;
  std::mutex mu_;
};

inline Result<std::unique_ptr<Rotator>> NewRotator(const std::filesystem::path& path,
                                                  std::initializer_list<RotatorOption> options = {}) {
  return Rotator::New(path, options);
}

}  // namespace travik
