#include "core/records/lazy_string.h"

#include "core/records/siphash.h"
#include "core/serde/record_impl.h"

namespace zoral::types {
namespace {

void feed_text(SipHash13& h, const std::string& s) {
  h.write(s);
  h.write_u8(0xFF);  // ends the text, so "ab","c" and "a","bc" differ
}

void feed_texts(SipHash13& h, const std::optional<std::vector<std::string>>& v) {
  h.write_u64(v ? 1 : 0);
  if (!v) return;
  h.write_u64(v->size());
  for (const std::string& s : *v) feed_text(h, s);
}

void feed(SipHash13& h, const LazyString& s) {
  h.write_u64(s.value ? 1 : 0);
  if (s.value) feed_text(h, *s.value);
  feed_texts(h, s.args);
  feed_texts(h, s.kwargs);
  h.write_u64(s.children ? 1 : 0);
  if (s.children) {
    h.write_u64(s.children->size());
    for (const LazyString& c : *s.children) feed(h, c);
  }
  feed_text(h, s.type_);
}

}  // namespace

std::uint64_t LazyString::equality_digest(const LazyString& s) {
  SipHash13 h;
  feed(h, s);
  return h.finish();
}

}  // namespace zoral::types

namespace zoral::serde {
template struct Codec<types::LazyString>;
}  // namespace zoral::serde
