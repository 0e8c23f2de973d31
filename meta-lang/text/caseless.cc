#include "meta-lang/text/caseless.h"

#include <cstdint>
#include <cstring>

#include "core/records/unicode_lower.h"
#include "meta-lang/text/unicode_text.h"

namespace zoral::sigma::caseless {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// The lower-cased code points of a text, one at a time.
class LowerStream {
 public:
  explicit LowerStream(std::string_view text) : text_(text) {}
  bool next(char32_t& out) {
    if (pending_pos_ == pending_len_) {
      if (pos_ >= text_.size()) return false;
      std::size_t start = pos_;
      char32_t c = next_code_point(text_, pos_);
      // A byte that is no character compares only with the same byte.
      if (c == 0xFFFD && !(pos_ - start == 3 && text_.compare(start, 3, "\xEF\xBF\xBD") == 0)) {
        pending_[0] = 0x110000 + static_cast<unsigned char>(text_[start]);
        pos_ = start + 1;
        pending_len_ = 1;
      } else {
        pending_len_ = types::lower_code_point(c, pending_);
      }
      pending_pos_ = 0;
    }
    out = pending_[pending_pos_++];
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  char32_t pending_[2] = {};
  int pending_len_ = 0;
  int pending_pos_ = 0;
};

}  // namespace

bool has_non_ascii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) return true;
  }
  for (; n > 0; ++p, --n) {
    if (static_cast<unsigned char>(*p) >= 0x80) return true;
  }
  return false;
}

bool eq_prepared(Prepared a, Prepared b) {
  if (!a.non_ascii && !b.non_ascii) {
    if (a.text.size() != b.text.size()) return false;
    for (std::size_t i = 0; i < a.text.size(); ++i) {
      if (fold(a.text[i]) != fold(b.text[i])) return false;
    }
    return true;
  }
  LowerStream sa(a.text), sb(b.text);
  for (;;) {
    char32_t ca = 0, cb = 0;
    bool ha = sa.next(ca), hb = sb.next(cb);
    if (ha != hb) return false;
    if (!ha) return true;
    if (ca != cb) return false;
  }
}

bool eq(std::string_view field, std::string_view value) { return eq_prepared(prepare(field), prepare(value)); }

bool starts_with(std::string_view field, std::string_view value) {
  std::size_t n = value.size();
  if (n > field.size() || (n < field.size() && continuation(field[n]))) return false;
  return eq_prepared(prepare(field.substr(0, n)), prepare(value));
}

bool ends_with(std::string_view field, std::string_view value) {
  std::size_t n = value.size();
  if (n > field.size()) return false;
  std::size_t start = field.size() - n;
  if (start < field.size() && continuation(field[start])) return false;
  return eq_prepared(prepare(field.substr(start)), prepare(value));
}

bool contains(std::string_view field, std::string_view value) {
  std::size_t n = value.size();
  if (n > field.size()) return false;
  Prepared v = prepare(value);
  for (std::size_t s = 0; s + n <= field.size(); ++s) {
    if (s < field.size() && continuation(field[s])) continue;
    if (s + n < field.size() && continuation(field[s + n])) continue;
    if (eq_prepared(prepare(field.substr(s, n)), v)) return true;
  }
  return false;
}

}  // namespace zoral::sigma::caseless
