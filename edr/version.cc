#include "edr/version.h"

#include <elf.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "build_info.h"

namespace travik {

const VersionValues& BuildVersion() {
  static const VersionValues values{build::kMajor,   build::kMinor, build::kPatch,
                                    build::kBuild,   build::kPostfix, build::kName,
                                    build::kSvcCommit, build::kSvcBranch};
  return values;
}

std::string FullVersion(const VersionValues& v) {
  std::string full = v.major + "." + v.minor + "." + v.patch + "." + v.build;
  if (!v.postfix.empty()) full += "-" + v.postfix;
  return full;
}

std::string GetFullVersion(const VersionValues& v) {
  return FullVersion(v) + " (" + v.name + "), build: " + v.svc_commit + " (" + v.svc_branch + ")";
}

std::string GetVersionClean(const VersionValues& v) {
  std::string full = FullVersion(v);
  if (v.postfix.empty()) return full;
  const std::string ending = "-" + v.postfix;
  if (full.size() >= ending.size() && full.compare(full.size() - ending.size(), ending.size(), ending) == 0) {
    full.resize(full.size() - ending.size());
  }
  return full;
}

namespace {
uint64_t ParseNumber(std::string_view text) {
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}
}  // namespace

uint64_t VersionCode(const VersionValues& v) {
  // Shifts as the agent has always packed them: a patch of 256 or more
  // overlaps the minor number; the code is only logged.
  uint64_t code = ParseNumber(v.major) & 0xff;
  code = (code << 8) | (ParseNumber(v.minor) & 0xff);
  code = (code << 8) | (ParseNumber(v.patch) & 0xffff);
  code = (code << 32) | (ParseNumber(v.build) & 0xffffffff);
  return code;
}

namespace {

template <typename Ehdr, typename Shdr>
StaticLinkCheck ScanSections(std::ifstream& in) {
  Ehdr eh{};
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh)) return {false, "failed to parse ELF file: short header"};
  if (eh.e_shoff == 0) return {true, ""};
  if (eh.e_shentsize != sizeof(Shdr)) return {false, "failed to parse ELF file: bad section header size"};
  uint64_t count = eh.e_shnum;
  if (count == 0) {
    // More sections than the header can count: section 0 holds the number.
    Shdr first{};
    in.seekg(static_cast<std::streamoff>(eh.e_shoff));
    if (!in.read(reinterpret_cast<char*>(&first), sizeof first)) return {false, "failed to parse ELF file: truncated"};
    count = first.sh_size;
  }
  in.seekg(static_cast<std::streamoff>(eh.e_shoff));
  for (uint64_t i = 0; i < count; ++i) {
    Shdr sh{};
    if (!in.read(reinterpret_cast<char*>(&sh), sizeof sh)) return {false, "failed to parse ELF file: truncated"};
    if (sh.sh_type == SHT_DYNAMIC) return {false, ""};
  }
  return {true, ""};
}

}  // namespace

StaticLinkCheck IsStaticallyLinked(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {false, std::string("failed to open file: open ") + path + ": " + std::strerror(errno)};
  unsigned char ident[EI_NIDENT] = {};
  if (!in.read(reinterpret_cast<char*>(ident), EI_NIDENT) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    return {false, "failed to parse ELF file: bad magic number"};
  }
  if (ident[EI_CLASS] == ELFCLASS64) return ScanSections<Elf64_Ehdr, Elf64_Shdr>(in);
  if (ident[EI_CLASS] == ELFCLASS32) return ScanSections<Elf32_Ehdr, Elf32_Shdr>(in);
  return {false, "failed to parse ELF file: unknown class"};
}

bool isStaticallyLinked() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  StaticLinkCheck check = IsStaticallyLinked(exe.string());
  return check.error.empty() && check.is_static;
}

namespace {

int64_t VersionComponent(std::string_view text) {
  std::string_view digits = text;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) return neg ? kMin : kMax;
  if (!neg) return value > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(value);
  if (value >= uint64_t{1} << 63) return kMin;
  return -static_cast<int64_t>(value);
}

std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

int CompareVersionStrings(std::string_view left, std::string_view right) {
  auto l = SplitDots(left), r = SplitDots(right);
  for (size_t i = 0; i < 3 && (i < l.size() || i < r.size()); ++i) {
    int64_t a = i < l.size() ? VersionComponent(l[i]) : 0;
    int64_t b = i < r.size() ? VersionComponent(r[i]) : 0;
    if (a < b) return -1;
    if (a > b) return 1;
  }
  return 0;
}

}  // namespace travik
