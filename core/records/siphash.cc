#include "core/records/siphash.h"

namespace zoral::types {
namespace {
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
  v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}
}  // namespace

template <int C, int D>
SipHash<C, D>::SipHash(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull) {}

template <int C, int D>
void SipHash<C, D>::compress(std::uint64_t m) {
  v3_ ^= m;
  for (int k = 0; k < C; ++k) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

template <int C, int D>
void SipHash<C, D>::write(std::string_view bytes) {
  for (unsigned char c : bytes) {
    tail_ |= static_cast<std::uint64_t>(c) << (8 * ntail_);
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  length_ += bytes.size();
}

template <int C, int D>
void SipHash<C, D>::write_u64(std::uint64_t v) {
  char b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<char>(v >> (8 * k));
  write(std::string_view(b, 8));
}

template <int C, int D>
void SipHash<C, D>::write_u8(std::uint8_t v) {
  char b = static_cast<char>(v);
  write(std::string_view(&b, 1));
}

template <int C, int D>
std::uint64_t SipHash<C, D>::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  std::uint64_t b = ((length_ & 0xff) << 56) | tail_;
  v3 ^= b;
  for (int k = 0; k < C; ++k) sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int k = 0; k < D; ++k) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

template class SipHash<1, 3>;
template class SipHash<2, 4>;

}  // namespace zoral::types
