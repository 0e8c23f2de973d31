// sinks.h — the destinations behind the log writers: a file descriptor, an appending file,
// a size-rotating file, and an 8 KiB buffer in front of either file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace zoral::logging {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view data) = 0;  // failures are ignored: the data is lost
  virtual void flush() {}
};

// Writes to a descriptor it does not own (standard output).
class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view data) override;

 private:
  int fd_;
};

// The most a log file allows (the umask may take more away): owner read and write, group read.
inline constexpr mode_t kLogFileMode = 0640;
// The most a log directory the engine makes allows.
inline constexpr mode_t kLogDirMode = 0750;

// Appends to one file for ever; the file is created kLogFileMode when missing, and one found
// with other bits loses them.
class AppendFileSink : public Sink {
 public:
  static Result<std::unique_ptr<AppendFileSink>> open(const std::string& path);
  ~AppendFileSink() override;
  void write(std::string_view data) override;

 private:
  explicit AppendFileSink(int fd) : fd_(fd) {}
  int fd_;
};

// Appends to NAME and, before a write that finds NAME at or above the size limit, shifts
// NAME.(K-1)…NAME.1 up by one (dropping NAME.K), moves NAME to NAME.1 and starts an empty NAME.
class RollingFileSink : public Sink {
 public:
  static Result<std::unique_ptr<RollingFileSink>> open(const std::string& path, uint64_t max_size, uint64_t max_files);
  ~RollingFileSink() override;
  void write(std::string_view data) override;

 private:
  RollingFileSink(std::string path, uint64_t max_size, uint64_t max_files)
      : path_(std::move(path)), max_size_(max_size), max_files_(max_files == 0 ? 1 : max_files) {}
  Result<void> reopen();
  void rotate();

  std::string path_;
  uint64_t max_size_;
  uint64_t max_files_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Collects small writes and hands them on in one write when 8 KiB are full or on flush.
class BufferedSink : public Sink {
 public:
  static constexpr size_t kCapacity = 8 * 1024;
  explicit BufferedSink(std::unique_ptr<Sink> inner) : inner_(std::move(inner)) { buffer_.reserve(kCapacity); }
  ~BufferedSink() override { flush(); }
  void write(std::string_view data) override;
  void flush() override;

 private:
  std::unique_ptr<Sink> inner_;
  std::string buffer_;
};

}  // namespace zoral::logging
