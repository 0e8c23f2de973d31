// file_info.h — facts about one file, from any source (a stat by path here,
// kernel file records in the sensors).
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "edr/core/error.h"
#include "qor/xdr/endpoint/core.pb.h"

namespace travik::state {

class FileInfo {
 public:
  virtual ~FileInfo() = default;
  virtual std::optional<timespec> GetAccessTime() const = 0;
  virtual std::optional<timespec> GetCreateTime() const = 0;
  virtual uint64_t GetInode() const = 0;
  virtual uint32_t GetMode() const = 0;  // permission bits in the low nine bits
  virtual std::optional<timespec> GetModifyTime() const = 0;
  virtual uint32_t GetNativeMode() const = 0;
  virtual int32_t GetOwnerGID() const = 0;
  virtual int32_t GetOwnerUID() const = 0;
  virtual std::string GetPath() const = 0;
  virtual int64_t GetSize() const = 0;
  virtual qor::xdr::endpoint::FileType GetType() const = 0;
};

// A stat of a path (links followed); every answer is empty when it failed.
class StatFileInfoAdapter final : public FileInfo {
 public:
  // Takes the stat now.
  static StatFileInfoAdapter OfPath(std::string path);
  StatFileInfoAdapter(std::string path, std::optional<struct stat> st, MaybeError err)
      : path_(std::move(path)), stat_(st), stat_err_(std::move(err)) {}

  std::optional<timespec> GetAccessTime() const override;
  std::optional<timespec> GetCreateTime() const override;
  uint64_t GetInode() const override { return stat_ ? stat_->st_ino : 0; }
  uint32_t GetMode() const override { return stat_ ? (stat_->st_mode & 07777) : 0; }
  std::optional<timespec> GetModifyTime() const override;
  uint32_t GetNativeMode() const override { return stat_ ? stat_->st_mode : 0; }
  int32_t GetOwnerGID() const override { return stat_ ? static_cast<int32_t>(stat_->st_gid) : -1; }
  int32_t GetOwnerUID() const override { return stat_ ? static_cast<int32_t>(stat_->st_uid) : -1; }
  std::string GetPath() const override { return path_; }
  int64_t GetSize() const override { return stat_ ? stat_->st_size : 0; }
  qor::xdr::endpoint::FileType GetType() const override;
  const MaybeError& StatError() const { return stat_err_; }

 private:
  std::string path_;
  std::optional<struct stat> stat_;
  MaybeError stat_err_;  // kept for callers; no answer depends on it
};

// "drwxr-xr-x"-style text of a mode.
std::string SymbolicMode(uint32_t mode);

}  // namespace travik::state
