#include "edr/state/file_info.h"

#include <cerrno>

namespace travik::state {

StatFileInfoAdapter StatFileInfoAdapter::OfPath(std::string path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    Error err = ErrnoError("stat " + path, errno);
    return StatFileInfoAdapter(std::move(path), std::nullopt, err);
  }
  return StatFileInfoAdapter(std::move(path), st, std::nullopt);
}

std::optional<timespec> StatFileInfoAdapter::GetAccessTime() const {
  if (!stat_) return std::nullopt;
  return stat_->st_atim;
}
std::optional<timespec> StatFileInfoAdapter::GetModifyTime() const {
  if (!stat_) return std::nullopt;
  return stat_->st_mtim;
}
std::optional<timespec> StatFileInfoAdapter::GetCreateTime() const {
  if (!stat_) return std::nullopt;
  return stat_->st_ctim;  // the inode change time is the closest a stat gives
}

qor::xdr::endpoint::FileType StatFileInfoAdapter::GetType() const {
  if (!stat_) return qor::xdr::endpoint::FILE_TYPE_UNSPECIFIED;
  return S_ISDIR(stat_->st_mode) ? qor::xdr::endpoint::FILE_TYPE_DIRECTORY : qor::xdr::endpoint::FILE_TYPE_REGULAR;
}

std::string SymbolicMode(uint32_t mode) {
  std::string s;
  switch (mode & S_IFMT) {
    case S_IFDIR: s += 'd'; break;
    case S_IFLNK: s += 'L'; break;
    case S_IFBLK: s += 'D'; break;
    case S_IFCHR: s += "Dc"; break;
    case S_IFIFO: s += 'p'; break;
    case S_IFSOCK: s += 'S'; break;
    case S_IFREG: s += '-'; break;
    default: s += '?'; break;
  }
  const char* letters = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) s += (mode & (0400u >> i)) ? letters[i] : '-';
  return s;
}

}  // namespace travik::state
