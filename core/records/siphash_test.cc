#include "core/records/siphash.h"

#include <gtest/gtest.h>

#include <string>

#include "core/records/lazy_string.h"
#include "core/serde/record.h"

namespace zoral::types {
namespace {

// Key 00 01 .. 0f and the message 00 01 .. (n-1), as the published vectors use.
template <class H>
std::uint64_t vector_digest(std::size_t n, bool bytewise) {
  H h(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull);
  std::string msg;
  for (std::size_t k = 0; k < n; ++k) msg += static_cast<char>(k);
  if (bytewise) {
    for (char c : msg) h.write(std::string_view(&c, 1));
  } else {
    h.write(msg);
  }
  return h.finish();
}

TEST(SipHash, PublishedVectors) {
  struct Case { std::size_t length; std::uint64_t sip24, sip13; };
  for (const Case& c : std::initializer_list<Case>{
           {0, 0x726fdb47dd0e0e31ull, 0xabac0158050fc4dcull},
           {1, 0x74f839c593dc67fdull, 0},
           {15, 0xa129ca6149be45e5ull, 0},
       }) {
    for (bool bytewise : {false, true}) {
      EXPECT_EQ(vector_digest<SipHash24>(c.length, bytewise), c.sip24) << c.length;
      if (c.sip13) {
        EXPECT_EQ(vector_digest<SipHash13>(c.length, bytewise), c.sip13) << c.length;
      }
    }
  }
}

TEST(LazyString, EqualityAndHashFollowTheDigest) {
  LazyString a = LazyString::new_("Process has LD_PRELOAD environmental variable");
  LazyString same = a;
  LazyString other_arg = LazyString::new_("Process has LD_PRELOAD environmental variable", {"x"});
  LazyString no_args = a;
  no_args.args.reset();  // absent differs from present and empty
  LazyString split1 = LazyString::new_("ab", {"c"}), split2 = LazyString::new_("a", {"bc"});
  LazyString child = a;
  child.children = std::vector<LazyString>{LazyString::new_("inner")};
  LazyString child2 = a;
  child2.children = std::vector<LazyString>{LazyString::new_("inner!")};
  struct Case { const LazyString *x, *y; bool equal; };
  for (const Case& c : std::initializer_list<Case>{
           {&a, &same, true}, {&a, &other_arg, false}, {&a, &no_args, false},
           {&split1, &split2, false}, {&a, &child, false}, {&child, &child2, false}, {&child, &child, true},
       }) {
    EXPECT_EQ(*c.x == *c.y, c.equal) << serde::debug(*c.x) << " / " << serde::debug(*c.y);
    EXPECT_EQ(serde::equals(*c.x, *c.y), c.equal);
    if (c.equal) {
      EXPECT_EQ(serde::hash_of(*c.x, 9), serde::hash_of(*c.y, 9));
    }
    EXPECT_EQ(LazyString::equality_digest(*c.x) == LazyString::equality_digest(*c.y), c.equal);
  }
}

}  // namespace
}  // namespace zoral::types
