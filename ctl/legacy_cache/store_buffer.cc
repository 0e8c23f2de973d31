#include "ctl/legacy_cache/store_buffer.h"

#include <cstdint>

namespace travik::ctl::legacy {
namespace {

// Below 128 one byte; otherwise the negated count of the bytes that follow,
// then the value big-endian in that many bytes.
void PutUnsigned(std::string& out, uint64_t v) {
  if (v < 128) {
    out.push_back(static_cast<char>(v));
    return;
  }
  char bytes[8];
  int n = 0;
  for (uint64_t x = v; x != 0; x >>= 8) bytes[n++] = static_cast<char>(x & 0xff);
  out.push_back(static_cast<char>(-n));
  for (int i = n - 1; i >= 0; --i) out.push_back(bytes[i]);
}

void PutSigned(std::string& out, int64_t v) {
  const uint64_t u = v >= 0 ? static_cast<uint64_t>(v) << 1 : (static_cast<uint64_t>(-(v + 1)) << 1) | 1;
  PutUnsigned(out, u);
}

void PutBytes(std::string& out, std::string_view bytes) {
  PutUnsigned(out, bytes.size());
  out.append(bytes);
}

void PutMessage(std::string& out, const std::string& message) {
  PutUnsigned(out, message.size());
  out += message;
}

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool AtEnd() const { return in_.empty(); }

  Result<uint64_t> Unsigned() {
    if (in_.empty()) return Error("unexpected end of data");
    const auto b = static_cast<uint8_t>(in_[0]);
    in_.remove_prefix(1);
    if (b < 128) return uint64_t{b};
    const size_t n = static_cast<size_t>(256 - b);
    if (n > 8) return Error("integer too large");
    if (in_.size() < n) return Error("unexpected end of data");
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(in_[i]);
    in_.remove_prefix(n);
    return v;
  }
  Result<int64_t> Signed() {
    auto u = Unsigned();
    if (!u) return u.error();
    return (*u & 1) ? ~static_cast<int64_t>(*u >> 1) : static_cast<int64_t>(*u >> 1);
  }
  Result<std::string_view> Bytes(uint64_t n) {
    if (in_.size() < n) return Error("unexpected end of data");
    std::string_view out = in_.substr(0, n);
    in_.remove_prefix(n);
    return out;
  }
  Result<std::string_view> Message() {
    auto n = Unsigned();
    if (!n) return n.error();
    return Bytes(*n);
  }

 private:
  std::string_view in_;
};

Result<std::string> ReadValue(std::string_view message, int64_t type) {
  Reader r(message);
  auto id = r.Signed();
  if (!id) return id.error();
  if (type != 0 && *id != type) return Error("value of an undefined type");
  std::string data;
  int64_t field = 0;
  for (;;) {
    auto delta = r.Unsigned();
    if (!delta) return delta.error();
    if (*delta == 0) break;
    field += static_cast<int64_t>(*delta);
    if (field != 1) return Error("unknown field in stored item");
    auto n = r.Unsigned();
    if (!n) return n.error();
    auto bytes = r.Bytes(*n);
    if (!bytes) return bytes.error();
    data.assign(*bytes);
  }
  if (!r.AtEnd()) return Error("trailing bytes in stored item");
  return data;
}

}  // namespace

std::string EncodeStoreBuffer(std::string_view data, int type_number) {
  std::string def;
  PutSigned(def, -type_number);
  PutUnsigned(def, 3);  // a record type
  PutUnsigned(def, 1);  // its common part
  PutUnsigned(def, 1);
  PutBytes(def, "StoreBuffer");
  PutUnsigned(def, 1);
  PutSigned(def, type_number);
  PutUnsigned(def, 0);
  PutUnsigned(def, 1);  // the field list
  PutUnsigned(def, 1);
  PutUnsigned(def, 1);
  PutBytes(def, "Data");
  PutUnsigned(def, 1);
  PutSigned(def, 5);  // byte string
  PutUnsigned(def, 0);
  PutUnsigned(def, 0);
  PutUnsigned(def, 0);

  std::string value;
  PutSigned(value, type_number);
  if (!data.empty()) {
    PutUnsigned(value, 1);
    PutBytes(value, data);
  }
  PutUnsigned(value, 0);

  std::string out;
  PutMessage(out, def);
  PutMessage(out, value);
  return out;
}

Result<std::string> DecodeStoreBuffer(std::string_view payload) {
  Reader r(payload);
  int64_t type = 0;
  for (;;) {
    auto message = r.Message();
    if (!message) return message.error();
    Reader head(*message);
    auto id = head.Signed();
    if (!id) return id.error();
    if (*id < 0) {
      // A type definition: only its number matters to this reader.
      type = -*id;
      continue;
    }
    auto value = ReadValue(*message, type);
    if (!value) return value.error();
    if (!r.AtEnd()) return Error("trailing bytes after stored item");
    return value;
  }
}

}  // namespace travik::ctl::legacy
