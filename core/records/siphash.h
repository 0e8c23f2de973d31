// siphash.h — SipHash with 1 compression and 3 finalization rounds, the
// digest that description texts are compared by. Fed incrementally so a
// record can hand over its fields one by one.
#pragma once

#include <cstdint>
#include <string_view>

namespace zoral::types {

// C compression and D finalization rounds; SipHash13 is the one in use, the
// 2-4 form is kept for its published test vectors.
template <int C, int D>
class SipHash {
 public:
  explicit SipHash(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::string_view bytes);
  void write_u64(std::uint64_t v);  // eight little-endian bytes
  void write_u8(std::uint8_t v);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;   // bytes not yet forming a whole word
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};

using SipHash13 = SipHash<1, 3>;
using SipHash24 = SipHash<2, 4>;
extern template class SipHash<1, 3>;
extern template class SipHash<2, 4>;

}  // namespace zoral::types
