#include "meta-lang/text/case.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

#include "meta-lang/text/unicode_text.h"

namespace zoral::sigma {
namespace {

enum class Class { Upper, Lower, Digit, Separator, Other };

// One grapheme cluster with its class.
struct Cluster {
  std::string text;
  Class kind;
};

Class classify(const std::string& g) {
  if (g.size() == 1) {
    char c = g[0];
    if (c == '-' || c == '_' || c == ' ') return Class::Separator;
    if (c >= '0' && c <= '9') return Class::Digit;
  }
  std::string lower = to_lower_text(g), upper = to_upper_text(g);
  if (upper == g && lower != g) return Class::Upper;
  if (lower == g && upper != g) return Class::Lower;
  return Class::Other;
}

std::vector<Cluster> clusters(std::string_view text) {
  std::vector<Cluster> out;
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) {  // every ASCII character is a cluster of its own, except CR LF
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::size_t len = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      std::string g(text.substr(i, len));
      i += len - 1;
      out.push_back({g, classify(g)});
    }
    return out;
  }
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
  if (U_FAILURE(err) || !it) {  // no break data: every code point stands alone
    for (std::size_t pos = 0; pos < text.size();) {
      std::size_t start = pos;
      next_code_point(text, pos);
      std::string g(text.substr(start, pos - start));
      out.push_back({g, classify(g)});
    }
    return out;
  }
  it->setText(u);
  std::int32_t start = it->first();
  for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    std::string g;
    u.tempSubStringBetween(start, end).toUTF8String(g);
    out.push_back({g, classify(g)});
  }
  return out;
}

bool breaks_between(Class prev, Class cur) {
  return (prev == Class::Lower && cur == Class::Upper) || (prev == Class::Upper && cur == Class::Digit) ||
         (prev == Class::Digit && cur == Class::Upper) || (prev == Class::Digit && cur == Class::Lower) ||
         (prev == Class::Lower && cur == Class::Digit);
}

}  // namespace

std::vector<std::string> split_words(std::string_view text) {
  std::vector<Cluster> cs = clusters(text);
  std::vector<std::string> words;
  std::string word;
  auto finish = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (std::size_t i = 0; i < cs.size(); ++i) {
    if (cs[i].kind == Class::Separator) {
      finish();
      continue;
    }
    if (!word.empty() && i > 0) {
      Class prev = cs[i - 1].kind, cur = cs[i].kind;
      bool acronym_end = prev == Class::Upper && cur == Class::Upper && i + 1 < cs.size() &&
                         cs[i + 1].kind == Class::Lower;
      if (breaks_between(prev, cur) || acronym_end) finish();
    }
    word += cs[i].text;
  }
  finish();
  return words;
}

std::string to_snake_case(std::string_view text) {
  std::string out;
  for (const std::string& w : split_words(text)) {
    if (!out.empty()) out += '_';
    out += to_lower_text(w);
  }
  return out;
}

std::string to_upper_camel_case(std::string_view text) {
  std::string out;
  for (const std::string& w : split_words(text)) {
    std::vector<Cluster> cs = clusters(w);
    out += to_upper_text(cs.front().text);
    std::string rest;
    for (std::size_t i = 1; i < cs.size(); ++i) rest += cs[i].text;
    out += to_lower_text(rest);
  }
  return out;
}

}  // namespace zoral::sigma
