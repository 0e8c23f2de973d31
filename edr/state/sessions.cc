#include "edr/state/sessions.h"

#include <arpa/inet.h>

#include <cstring>
#include <ctime>

#include "edr/core/utf8_text.h"
#include "edr/state/proc_fs.h"

namespace travik::state {
namespace lx = qor::xdr::endpoint::linux;

namespace {

template <typename T>
T Le(std::string_view r, size_t off) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<uint8_t>(r[off + i])) << (8 * i);
  return v;
}

std::string CText(std::string_view r, size_t off, size_t width) {
  std::string_view field = r.substr(off, width);
  size_t nul = field.find('\0');
  return ValidUtf8(field.substr(0, nul));
}

// RFC 1123 with the zone's abbreviation, in local time.
std::string Rfc1123(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %Z", &tm);
  return buf;
}

std::string AddressText(std::string_view r) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(r.data() + 348);
  bool v4 = true;
  for (int i = 4; i < 16; ++i) v4 = v4 && bytes[i] == 0;
  char text[INET6_ADDRSTRLEN] = {};
  if (v4) {
    inet_ntop(AF_INET, bytes, text, sizeof text);
    return text;
  }
  // IPv4-mapped addresses are written in dotted decimal.
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes, kMapped, 12) == 0) {
    inet_ntop(AF_INET, bytes + 12, text, sizeof text);
    return text;
  }
  inet_ntop(AF_INET6, bytes, text, sizeof text);
  return text;
}

}  // namespace

lx::Session ToSession(std::string_view r) {
  lx::Session s;
  s.set_type(static_cast<lx::SessionType>(Le<int16_t>(r, 0)));
  s.set_pid(Le<int32_t>(r, 4));
  s.set_device_name(CText(r, 8, 32));
  s.set_ut_id(CText(r, 40, 4));
  s.set_username(CText(r, 44, 32));
  s.set_host(CText(r, 76, 256));
  s.mutable_exit_status()->set_termination_status(Le<int16_t>(r, 332));
  s.mutable_exit_status()->set_exit_code(Le<int16_t>(r, 334));
  s.set_id(Le<int32_t>(r, 336));
  s.set_time(Rfc1123(Le<int32_t>(r, 340)));
  s.set_address(AddressText(r));
  return s;
}

Result<std::vector<lx::Session>> GetSessions(const std::filesystem::path& path) {
  auto data = ReadSmallFile(path);
  if (!data) return data.error();
  if (data->size() % kUtmpRecordSize != 0) return Error("unexpected EOF: " + path.string() + " ends inside a record");
  std::vector<lx::Session> out;
  out.reserve(data->size() / kUtmpRecordSize);
  for (size_t off = 0; off < data->size(); off += kUtmpRecordSize) {
    out.push_back(ToSession(std::string_view(*data).substr(off, kUtmpRecordSize)));
  }
  return out;
}

}  // namespace travik::state
