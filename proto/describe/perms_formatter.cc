#include "proto/describe/perms_formatter.h"

namespace eventmodel::formatters {

std::string PermsText(int32_t mode) {
  if (mode == 0) return "";
  const uint32_t m = static_cast<uint32_t>(mode);
  static constexpr std::string_view kTypeLetters = "dalTLDpSugct?";
  std::string text;
  for (int bit = 31; bit >= 19; --bit) {
    if (m >> bit & 1) text += kTypeLetters[31 - bit];
  }
  if (text.empty()) text = "-";
  static constexpr std::string_view kPermLetters = "rwxrwxrwx";
  for (int bit = 8; bit >= 0; --bit) text += (m >> bit & 1) ? kPermLetters[8 - bit] : '-';
  return text;
}

int32_t PermsValue(std::string_view text) {
  int32_t mode = 0;
  if (text.size() == 10) {
    switch (text[0]) {
      case 'b': mode |= 0x6000; break;
      case 'c': mode |= 0x2000; break;
      case 'd': mode |= 0x4000; break;
      case 'l': mode |= 0xa000; break;
      case 'p': mode |= 0x1000; break;
      case 's': mode |= 0xc000; break;
      default: break;
    }
    text.remove_prefix(1);
  } else if (text.size() != 9) {
    return 0;
  }
  struct Letter {
    size_t place;
    char letter;
    int32_t bits;
  };
  static constexpr Letter kLetters[] = {
      {0, 'r', 0400}, {1, 'w', 0200}, {2, 'x', 0100}, {2, 's', 04100}, {2, 'S', 04000},
      {3, 'r', 0040}, {4, 'w', 0020}, {5, 'x', 0010}, {5, 's', 02010}, {5, 'S', 02000},
      {6, 'r', 0004}, {7, 'w', 0002}, {8, 'x', 0001}, {8, 't', 01001}, {8, 'T', 01000},
  };
  for (const Letter& l : kLetters) {
    if (text[l.place] == l.letter) mode |= l.bits;
  }
  return mode;
}

Result<std::string> PermsFormatter::Format(const Value& value) const {
  const int32_t* v = std::get_if<int32_t>(&value);
  if (v == nullptr) return Error("bad perms type, expected int32, got: " + TypeName(value));
  return PermsText(*v);
}

Result<Value> PermsFormatter::Parse(std::string_view text) const { return Value{PermsValue(text)}; }

}  // namespace eventmodel::formatters
