#include "proto/filter/glob.h"

#include <re2/re2.h>

#include <cstdint>

namespace filter {
namespace {

// Decodes one UTF-8 character at `i`; an invalid byte counts as one character.
size_t RuneLength(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

uint32_t DecodeRune(std::string_view s, size_t i, size_t n) {
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (n) {
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default: {
      uint32_t c = b(0);
      return c < 0x80 ? c : 0xFFFD;
    }
  }
}

std::string ClassChar(uint32_t c) {
  char buf[16];
  snprintf(buf, sizeof buf, "\\x{%X}", c);
  return buf;
}

// One parsed element at the top level of a pattern.
struct Piece {
  bool literal;      // else a wildcard element
  bool star;         // "*" (only when !literal)
  std::string text;  // literal text
};

class Compiler {
 public:
  explicit Compiler(std::string_view p) : p_(p) {}

  // Parses a sequence until the end, or until "," or "}" inside braces.
  Result<void> Sequence(int depth, std::string* out, std::vector<Piece>* pieces) {
    while (i_ < p_.size()) {
      char c = p_[i_];
      if (depth > 0 && (c == ',' || c == '}')) return {};
      if (c == '*') {
        while (i_ < p_.size() && p_[i_] == '*') ++i_;
        *out += "(?s:.*)";
        if (pieces) pieces->push_back({false, true, {}});
        continue;
      }
      if (c == '?') {
        ++i_;
        *out += "(?s:.)";
        if (pieces) pieces->push_back({false, false, {}});
        continue;
      }
      if (c == '[') {
        auto r = Class(out);
        if (!r) return r;
        if (pieces) pieces->push_back({false, false, {}});
        continue;
      }
      if (c == '{') {
        ++i_;
        *out += "(?:";
        for (;;) {
          auto r = Sequence(depth + 1, out, nullptr);
          if (!r) return r;
          if (i_ >= p_.size()) return Error("unclosed alternatives group in pattern: " + std::string(p_));
          if (p_[i_++] == '}') break;
          *out += "|";
        }
        *out += ")";
        if (pieces) pieces->push_back({false, false, {}});
        continue;
      }
      if (c == '\\' && i_ + 1 < p_.size()) ++i_;  // the next character is literal
      size_t n = RuneLength(p_, i_);
      std::string_view lit = p_.substr(i_, n);
      i_ += n;
      *out += RE2::QuoteMeta(re2::StringPiece(lit.data(), lit.size()));
      if (pieces) {
        if (pieces->empty() || !pieces->back().literal) pieces->push_back({true, false, {}});
        pieces->back().text += lit;
      }
    }
    return {};
  }

 private:
  Result<void> Class(std::string* out) {
    size_t start = i_++;
    bool negate = i_ < p_.size() && p_[i_] == '!';
    if (negate) ++i_;
    std::string set;
    bool any = false;
    for (;;) {
      if (i_ >= p_.size()) return Error("unclosed character class in pattern: " + std::string(p_));
      if (p_[i_] == ']') {
        if (!any) return Error("empty character class in pattern: " + std::string(p_.substr(start)));
        ++i_;
        break;
      }
      uint32_t lo = Char();
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        ++i_;
        uint32_t hi = Char();
        if (hi < lo) return Error("invalid character range in pattern: " + std::string(p_));
        set += ClassChar(lo) + "-" + ClassChar(hi);
      } else {
        set += ClassChar(lo);
      }
      any = true;
    }
    *out += (negate ? "[^" : "[") + set + "]";
    return {};
  }

  uint32_t Char() {
    if (p_[i_] == '\\' && i_ + 1 < p_.size()) ++i_;
    size_t n = RuneLength(p_, i_);
    uint32_t c = DecodeRune(p_, i_, n);
    i_ += n;
    return c;
  }

  std::string_view p_;
  size_t i_ = 0;
};

}  // namespace

Glob::~Glob() = default;

Result<std::shared_ptr<const Glob>> Glob::Compile(std::string_view pattern) {
  std::shared_ptr<Glob> g(new Glob());
  g->pattern_ = std::string(pattern);
  std::string body;
  std::vector<Piece> pieces;
  Compiler compiler(pattern);
  if (auto r = compiler.Sequence(0, &body, &pieces); !r) return r.error();
  g->expression_ = "^(?:" + body + ")$";
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_dot_nl(true);
  g->re_ = std::make_unique<RE2>(g->expression_, opts);
  if (!g->re_->ok()) return Error(g->re_->error());

  g->simple_ = true;
  for (const Piece& p : pieces) {
    if (p.literal) g->min_size_ += p.text.size();
    else if (!p.star) ++g->min_size_, g->simple_ = false;
  }
  if (!pieces.empty() && pieces.front().literal) g->prefix_ = pieces.front().text;
  if (pieces.size() > 1 && pieces.back().literal) g->suffix_ = pieces.back().text;
  if (g->simple_) {
    g->leading_star_ = !pieces.empty() && !pieces.front().literal;
    g->trailing_star_ = !pieces.empty() && !pieces.back().literal;
    for (const Piece& p : pieces) {
      if (p.literal) g->pieces_.push_back(p.text);
    }
  }
  return std::shared_ptr<const Glob>(std::move(g));
}

bool Glob::Match(std::string_view text) const {
  if (text.size() < min_size_) return false;
  if (text.substr(0, prefix_.size()) != prefix_) return false;
  if (text.size() < suffix_.size() || text.substr(text.size() - suffix_.size()) != suffix_) return false;
  if (!simple_) return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re_);

  // Literals and stars: the prefix and suffix are checked above; the pieces
  // between them are found leftmost-first, which never misses a match.
  if (!leading_star_ && !trailing_star_ && pieces_.size() <= 1) return text == (pieces_.empty() ? "" : pieces_[0]);
  size_t first = leading_star_ ? 0 : 1;
  size_t last = pieces_.size() - (trailing_star_ ? 0 : 1);
  size_t pos = prefix_.size();
  size_t end = text.size() - suffix_.size();
  if (pos > end) return false;
  for (size_t k = first; k < last; ++k) {
    size_t at = text.substr(0, end).find(pieces_[k], pos);
    if (at == std::string_view::npos) return false;
    pos = at + pieces_[k].size();
  }
  return true;
}

}  // namespace filter
