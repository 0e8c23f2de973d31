// record_view.h — bounds-checked reading of a raw kernel record: every field
// read names its offset, and a read past the end yields the field's zero.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace travik::bpf {

class RecordView {
 public:
  RecordView() = default;
  explicit RecordView(std::string_view bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  bool Has(size_t offset, size_t len) const { return offset <= bytes_.size() && len <= bytes_.size() - offset; }

  template <typename T>
  T Get(size_t offset) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T v{};
    if (Has(offset, sizeof(T))) std::memcpy(&v, bytes_.data() + offset, sizeof(T));
    return v;
  }
  // `len` bytes at `offset`, cut to what the record holds.
  std::string_view Bytes(size_t offset, size_t len) const {
    if (offset >= bytes_.size()) return {};
    return bytes_.substr(offset, len);
  }
  // A zero-terminated string inside a field of `max` bytes.
  std::string_view CString(size_t offset, size_t max) const {
    std::string_view field = Bytes(offset, max);
    size_t end = field.find('\0');
    return end == std::string_view::npos ? field : field.substr(0, end);
  }
  RecordView Sub(size_t offset, size_t len) const { return RecordView(Bytes(offset, len)); }

 private:
  std::string_view bytes_;
};

}  // namespace travik::bpf
