// edr_context.cc — the machine id and the endpoint information.
#include "edr/service/edr_context.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "edr/core/log.h"
#include "edr/core/uuid.h"
#include "edr/version.h"

namespace travik {
namespace {

Result<void> WriteFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return ErrnoError("open " + path.string(), errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return ErrnoError("write " + path.string(), err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return ErrnoError("close " + path.string(), errno);
  return Ok();
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

}  // namespace

EDRContext::EDRContext(Context& core) : Version(GetVersionClean()), core_(core) {}

Result<void> EDRContext::initMachineId(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string id;
  if (!in) {
    const int err = errno;
    if (err != ENOENT) return ErrnoError("open " + path.string(), err);
    id = NewUuid();
    if (auto r = WriteFile(path, id, 0666); !r) return r;
  } else {
    std::stringstream ss;
    ss << in.rdbuf();
    id = ss.str();
    const auto first = id.find_first_not_of('\n');
    if (first == std::string::npos) {
      id.clear();
    } else {
      id = id.substr(first, id.find_last_not_of('\n') - first + 1);
    }
  }
  std::lock_guard lk(mu_);
  machineId_ = Upper(id);
  return Ok();
}

Result<void> EDRContext::ChangeMachineId(const std::filesystem::path& path, const std::string& id) {
  log::Info("Changing Machine ID from {} to {}", GetMachineId(), id);
  if (auto r = WriteFile(path, id + "\n", 0644); !r) return r;
  std::lock_guard lk(mu_);
  machineId_ = id;
  return Ok();
}

std::string EDRContext::GetMachineId() const {
  std::lock_guard lk(mu_);
  return machineId_;
}

std::string EDRContext::GetCodeSignCert() const { return core_.Config.Current()->CodeSignCert; }
int64_t EDRContext::GetSignatureLength() const { return core_.Config.Current()->SignatureLength; }

void EDRContext::SetNetworkIsolation(bool on) {
  std::lock_guard lk(mu_);
  networkIsolation_ = on;
}

bool EDRContext::NetworkIsolation() const {
  std::lock_guard lk(mu_);
  return networkIsolation_;
}

}  // namespace travik
