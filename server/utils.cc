#include "server/utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include <openssl/evp.h>


namespace zoral::server {
namespace {

Error with_cause(std::string_view what, const IoError& io) {
  return Error::wrapping(ErrorKind::msg(std::string(what) + ": " + io.to_string()), Error::io(io));
}

}  // namespace

Result<std::string> sha1_file_hex(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return with_cause("Unable to locate current executable for hashing.", IoError::last());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
  unsigned char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      IoError io = IoError::last();
      ::close(fd);
      return with_cause("Failed to read current executable for hashing.", io);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

Result<std::string> calculate_current_executable_hash() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) return with_cause("Unable to get current executable path.", IoError::last());
  path[n] = '\0';
  return sha1_file_hex(path);
}

uint64_t count_files_in(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  uint64_t count = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::stat((dir + "/" + name).c_str(), &st) != 0) continue;  // unreadable entries are left out
    if (!S_ISDIR(st.st_mode)) ++count;
  }
  ::closedir(d);
  return count;
}

uint64_t count_reports_on_disk(const std::function<std::optional<std::string>()>& reports_dir_of_file_plugin) {
  std::optional<std::string> dir = reports_dir_of_file_plugin ? reports_dir_of_file_plugin() : std::nullopt;
  return dir ? count_files_in(*dir) : 0;
}

}  // namespace zoral::server
