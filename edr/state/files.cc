// Files, volumes and content digests of the host state model.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "edr/core/log.h"
#include "edr/core/utf8_text.h"
#include "edr/state/system_state.h"

namespace travik {
namespace pb = qor::xdr::endpoint;

namespace {

void SetTime(google::protobuf::Timestamp* ts, const timespec& t) {
  ts->set_seconds(t.tv_sec);
  ts->set_nanos(static_cast<int32_t>(t.tv_nsec));
}

std::string ParentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::shared_ptr<pb::File> SystemState::GetFile(const state::FileInfo* info) {
  if (!info) return nullptr;
  const std::string path = info->GetPath();
  const uint32_t mode = info->GetMode();
  auto file = std::make_shared<pb::File>();
  file->set_path(ValidUtf8(path));
  auto* perms = file->mutable_permissions();
  perms->set_read(mode & 0400);
  perms->set_write(mode & 0200);
  perms->set_execute(mode & 0100);
  auto* lp = perms->mutable_linux();
  lp->set_raw_value(static_cast<int32_t>(info->GetNativeMode()));
  lp->set_group_read(mode & 040);
  lp->set_group_write(mode & 020);
  lp->set_group_execute(mode & 010);
  lp->set_other_read(mode & 04);
  lp->set_other_write(mode & 02);
  lp->set_other_execute(mode & 01);
  auto* attrs = file->mutable_attributes();
  if (auto t = info->GetCreateTime()) SetTime(attrs->mutable_create_time(), *t);
  if (auto t = info->GetAccessTime()) SetTime(attrs->mutable_last_access_time(), *t);
  if (auto t = info->GetModifyTime()) {
    SetTime(attrs->mutable_last_write_time(), *t);
    SetTime(attrs->mutable_change_time(), *t);
  }
  if (auto user = GetUser(info->GetOwnerUID(), state::OptionCreate); user && *user) *file->mutable_user() = **user;
  if (auto group = GetGroup(info->GetOwnerGID())) *file->mutable_group() = *group;
  if (auto volume = GetFileVolume(path)) *file->mutable_volume() = *volume;
  file->mutable_linux()->set_inode(info->GetInode());
  file->set_file_size(info->GetSize());
  file->set_type(info->GetType());
  return file;
}

std::shared_ptr<pb::File> SystemState::GetFileByPath(const std::string& path) {
  auto info = state::StatFileInfoAdapter::OfPath(path);
  return GetFile(&info);
}

std::shared_ptr<pb::Image> SystemState::GetImage(const state::FileInfo& info) {
  const std::string path = info.GetPath();
  if (!path.empty() && info.GetType() == pb::FILE_TYPE_DIRECTORY) return nullptr;
  auto image = std::make_shared<pb::Image>();
  *image->mutable_file() = *GetFile(&info);
  if (auto hash = GetFileHash(path, true)) *image->mutable_hash() = *hash;
  return image;
}

std::shared_ptr<pb::Image> SystemState::GetImageByPath(const std::string& path) {
  auto info = state::StatFileInfoAdapter::OfPath(path);
  return GetImage(info);
}

SystemState::Msg<pb::Volume> SystemState::GetFileVolume(const std::string& path) {
  auto mount = mounts_.Find(ParentDir(path));
  if (!mount) {
    if (!mount.error().Is(state::MountTable::DirMissing()) && DebugEnabled()) {
      log::Err("Mnt lookup error {}: {}", path, mount.error().message());
    }
    return nullptr;
  }
  {
    std::shared_lock lk(volume_cache_lock_);
    if (auto it = volume_cache_.find(mount->source); it != volume_cache_.end()) return it->second;
  }
  auto volume = std::make_shared<pb::Volume>();
  volume->set_volume_name(ValidUtf8(mount->mount_point));
  volume->set_filesystem(ValidUtf8(mount->fs_type));
  std::error_code ec;
  std::filesystem::directory_iterator it(options_.paths.dev / "disk" / "by-uuid", ec);
  if (ec) return volume;
  std::vector<std::filesystem::directory_entry> entries(begin(it), end(it));
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    if (!entry.is_symlink(ec)) continue;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (ec) {
      log::Err("Mnt {} lookup error: {}", path, ec.message());
      continue;
    }
    if (target.string() == mount->source) {
      volume->set_volume_id(ValidUtf8(entry.path().filename().string()));
      volume->set_volume_name(ValidUtf8(target.filename().string()));
    }
  }
  std::unique_lock lk(volume_cache_lock_);
  volume_cache_[mount->source] = volume;
  return volume;
}

SystemState::Msg<pb::Hash> SystemState::CalculateFileHashFromFd(const std::string& path, int fd) {
  if (path.empty() || fd < 0) return nullptr;
  const EVP_MD* md = nullptr;
  switch (image_hash_type_) {
    case pb::HASH_TYPE_SHA1: md = EVP_sha1(); break;
    case pb::HASH_TYPE_256: md = EVP_sha256(); break;
    case pb::HASH_TYPE_512: md = EVP_sha512(); break;
    case pb::HASH_TYPE_MD5: md = EVP_md5(); break;
    default:
      log::Fatal("Unable to detected hash algo for type: {}", pb::HashType_Name(image_hash_type_));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    log::Err("Unable to calculate hash of {} [{}]: {}", path, fd, ErrnoError("fstat", errno).message());
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    if (DebugEnabled()) log::Debug("{} is unhashable, mode: {}", path, state::SymbolicMode(st.st_mode));
    return nullptr;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), md, nullptr);
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      log::Err("Unable to calculate hash of {} [{}]: {}", path, fd, ErrnoError("read", errno).message());
      return nullptr;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  auto hash = std::make_shared<pb::Hash>();
  hash->set_algorithm(image_hash_type_);
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  hash->set_data(std::move(hex));
  return hash;
}

SystemState::Msg<pb::Hash> SystemState::LookupFileHash(const std::string& path) const {
  std::shared_lock lk(file_cache_lock_);
  auto it = file_hash_cache_.find(path);
  return it == file_hash_cache_.end() ? nullptr : it->second;
}

void SystemState::CacheFileHash(const std::string& path, Msg<pb::Hash> hash) {
  if (!hash) return;
  std::unique_lock lk(file_cache_lock_);
  file_hash_cache_[path] = std::move(hash);
}

SystemState::Msg<pb::Hash> SystemState::GetFileHash(const std::string& path, bool cache) {
  if (auto cached = LookupFileHash(path)) return cached;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused as
  // unhashable right after.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  auto hash = CalculateFileHashFromFd(path, fd);
  if (cache) CacheFileHash(path, hash);
  ::close(fd);
  return hash;
}

}  // namespace travik
