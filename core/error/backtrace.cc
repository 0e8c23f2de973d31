#include "core/error/backtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zoral {
namespace {

bool read_switch() {
  const char* value = std::getenv("ZORAL_BACKTRACE");
  return value != nullptr && std::strcmp(value, "0") != 0;
}

std::string symbol_of(void* frame) {
  Dl_info info{};
  if (dladdr(frame, &info) == 0 || info.dli_sname == nullptr) return "<unknown>";
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : info.dli_sname;
  std::free(demangled);
  return name;
}

}  // namespace

Backtrace Backtrace::capture() {
  Backtrace bt;
  bt.frames_.resize(128);
  int n = ::backtrace(bt.frames_.data(), static_cast<int>(bt.frames_.size()));
  bt.frames_.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bt;
}

bool Backtrace::enabled() {
  static const bool on = read_switch();
  return on;
}

std::shared_ptr<const Backtrace> Backtrace::capture_if_enabled() {
  if (!enabled()) return nullptr;
  return std::make_shared<const Backtrace>(capture());
}

std::string Backtrace::render() const {
  std::string out = "stack backtrace:\n";
  char num[32];
  for (size_t i = 0; i < frames_.size(); ++i) {
    std::snprintf(num, sizeof num, "%4zu: ", i);
    out += num;
    out += symbol_of(frames_[i]);
    out += '\n';
  }
  return out;
}

}  // namespace zoral
