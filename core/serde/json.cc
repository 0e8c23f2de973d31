#include "core/serde/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zoral::serde {
namespace {

constexpr int kDepthBudget = 128;  // 127 nested levels, as the stored files allow

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  Result<Value> document() {
    Value v;
    if (!value(v)) return err_;
    skip_ws();
    if (i_ < t_.size()) { peek_error("trailing characters"); return err_; }
    return v;
  }

 private:
  bool fail(std::string msg, std::size_t at) { err_ = Error(std::move(msg), at); return false; }
  bool error(std::string msg) { return fail(std::move(msg), i_); }            // at what was consumed
  bool peek_error(std::string msg) { return fail(std::move(msg), std::min(t_.size(), i_ + 1)); }
  int peek() const { return i_ < t_.size() ? static_cast<unsigned char>(t_[i_]) : -1; }
  void skip_ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\t' || t_[i_] == '\r')) ++i_;
  }

  bool value(Value& v) {
    skip_ws();
    int c = peek();
    if (c < 0) return peek_error("EOF while parsing a value");
    const auto begin = static_cast<std::uint32_t>(i_);
    bool ok;
    switch (c) {
      case 'n': ++i_; ok = ident("ull"); v.kind = Kind::Null; break;
      case 't': ++i_; ok = ident("rue"); v = Value::boolean(true); break;
      case 'f': ++i_; ok = ident("alse"); v = Value::boolean(false); break;
      case '"': ++i_; v.kind = Kind::String; ok = string(v.s); break;
      case '[': ok = array(v); break;
      case '{': ok = object(v); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) { ok = number(v); break; }
        return peek_error("expected value");
    }
    v.begin = begin;
    v.end = static_cast<std::uint32_t>(i_);
    return ok;
  }

  bool ident(const char* rest) {
    for (; *rest; ++rest) {
      if (i_ >= t_.size()) return error("EOF while parsing a value");
      if (t_[i_++] != *rest) return error("expected ident");
    }
    return true;
  }

  bool enter() {
    if (--depth_ == 0) return peek_error("recursion limit exceeded");
    ++i_;
    return true;
  }

  bool array(Value& v) {
    std::uint32_t b = static_cast<std::uint32_t>(i_);
    if (!enter()) return false;
    v = Value::array();
    v.begin = b;
    for (bool first = true;; first = false) {
      skip_ws();
      int c = peek();
      if (c == ']') { ++i_; break; }
      if (c < 0) return peek_error("EOF while parsing a list");
      if (!first) {
        if (c != ',') return peek_error("expected `,` or `]`");
        ++i_;
        skip_ws();
        if (peek() == ']') return peek_error("trailing comma");
        if (peek() < 0) return peek_error("EOF while parsing a value");
      }
      Value item;
      if (!value(item)) return false;
      v.items.push_back(std::move(item));
    }
    ++depth_;
    return true;
  }

  bool object(Value& v) {
    std::uint32_t b = static_cast<std::uint32_t>(i_);
    if (!enter()) return false;
    v = Value::object();
    v.begin = b;
    for (bool first = true;; first = false) {
      skip_ws();
      int c = peek();
      if (c == '}') { ++i_; break; }
      if (c < 0) return peek_error("EOF while parsing an object");
      if (!first) {
        if (c != ',') return peek_error("expected `,` or `}`");
        ++i_;
        skip_ws();
        c = peek();
        if (c == '}') return peek_error("trailing comma");
        if (c < 0) return peek_error("EOF while parsing a value");
      }
      if (c != '"') return peek_error("key must be a string");
      ++i_;
      Member m;
      if (!string(m.key)) return false;
      m.key_end = static_cast<std::uint32_t>(i_);
      skip_ws();
      if (peek() != ':') return peek() < 0 ? peek_error("EOF while parsing an object") : peek_error("expected `:`");
      ++i_;
      if (!value(m.value)) return false;
      v.members.push_back(std::move(m));
    }
    ++depth_;
    return true;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= t_.size()) return error("EOF while parsing a string");
      char c = t_[i_++];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return error("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }

  static void utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) s += static_cast<char>(cp);
    else if (cp < 0x800) { s += static_cast<char>(0xC0 | (cp >> 6)); s += static_cast<char>(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12)); s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18)); s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Length of a valid UTF-8 sequence starting at i_, 0 when invalid.
  std::size_t utf8_len() const {
    auto at = [&](std::size_t k) { return i_ + k < t_.size() ? static_cast<unsigned char>(t_[i_ + k]) : 0u; };
    unsigned c = at(0);
    auto cont = [&](std::size_t k) { return (at(k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return 0;
      if (c == 0xE0 && at(1) < 0xA0) return 0;
      if (c == 0xED && at(1) >= 0xA0) return 0;
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return 0;
      if (c == 0xF0 && at(1) < 0x90) return 0;
      if (c == 0xF4 && at(1) >= 0x90) return 0;
      return 4;
    }
    return 0;
  }

  bool string(std::string& s) {
    for (;;) {
      std::size_t run = i_;
      while (i_ < t_.size()) {
        unsigned char c = static_cast<unsigned char>(t_[i_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      s.append(t_.data() + run, i_ - run);
      if (i_ >= t_.size()) return error("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') { ++i_; return true; }
      if (c < 0x20) { ++i_; return error("control character (\\u0000-\\u001F) found while parsing a string"); }
      if (c >= 0x80) {
        std::size_t n = utf8_len();
        if (n == 0) { ++i_; return error("invalid unicode code point"); }
        s.append(t_.data() + i_, n);
        i_ += n;
        continue;
      }
      ++i_;  // backslash
      if (i_ >= t_.size()) return error("EOF while parsing a string");
      char e = t_[i_++];
      switch (e) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 1 >= t_.size() || t_[i_] != '\\' || t_[i_ + 1] != 'u') {
              if (i_ >= t_.size()) return error("EOF while parsing a string");
              return error("unexpected end of hex escape");
            }
            i_ += 2;
            std::uint32_t lo;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return error("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          utf8(s, cp);
          break;
        }
        default: return error("invalid escape");
      }
    }
  }

  bool digits() {
    std::size_t b = i_;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    return i_ > b;
  }

  bool number(Value& v) {
    std::size_t b = i_;
    bool neg = t_[i_] == '-';
    if (neg) ++i_;
    if (i_ >= t_.size()) return error("EOF while parsing a value");
    if (t_[i_] == '0') {
      ++i_;
      if (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') return peek_error("invalid number");
    } else if (!digits()) {
      ++i_;
      return error("invalid number");
    }
    bool is_float = false;
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      is_float = true;
      if (i_ >= t_.size()) return error("EOF while parsing a value");
      if (!digits()) { ++i_; return error("invalid number"); }
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      is_float = true;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (i_ >= t_.size()) return error("EOF while parsing a value");
      if (!digits()) { ++i_; return error("invalid number"); }
    }
    std::string_view tok = t_.substr(b, i_ - b);
    if (!is_float) {
      if (!neg) {
        std::uint64_t u;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), u);
        if (r.ec == std::errc()) { v = Value::unsigned_(u); return true; }
      } else if (tok != "-0") {
        std::int64_t x;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), x);
        if (r.ec == std::errc()) { v = Value::signed_(x); return true; }
      }
    }
    std::string copy(tok);
    double d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return error("number out of range");
    v = Value::number(d);
    return true;
  }

  std::string_view t_;
  std::size_t i_ = 0;
  int depth_ = kDepthBudget;
  Error err_;
};

}  // namespace

Result<Value> parse_json(std::string_view text) { return Parser(text).document(); }

std::string with_position(const Error& e, std::string_view text) {
  if (e.at() == Error::kNoPosition) return e.message();
  std::size_t line = 1, column = 0;
  for (std::size_t k = 0; k < e.at() && k < text.size(); ++k) {
    if (text[k] == '\n') { ++line; column = 0; } else { ++column; }
  }
  return e.message() + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, k - run);
    run = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += "\\u00"; out += kHex[c >> 4]; out += kHex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void write_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

namespace {

// Lays out the shortest round-trip digits of a float: plain notation with at least one
// fractional digit while the decimal exponent stays within the type's plain range, otherwise
// "d.ddde-7" with no plus sign and no leading zeros in the exponent. The ranges differ by
// type (f64: 1e-5 to below 1e16, f32: 1e-6 to below 1e13), so a value keeps the text readers
// of the stored files already know.
template <class F>
void write_float(std::string& out, F v, int max_plain_digits, int min_plain_exponent) {
  if (!std::isfinite(v)) { out += "null"; return; }
  // Scientific shortest form: "-d.ddde+XX"; the digits and exponent are taken apart from it.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  char digit_buf[32];
  std::size_t n = 0;
  for (char c : sci.substr(0, e))
    if (c != '.') digit_buf[n++] = c;
  const std::string_view digits(digit_buf, n);
  int exp10 = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  if (digits == "0") { out += "0.0"; return; }
  const int length = static_cast<int>(digits.size());
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= max_plain_digits) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_plain_digits) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > min_plain_exponent && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    char ebuf[8];
    auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, kk - 1);
    out.append(ebuf, er.ptr);
  }
}

}  // namespace

void write_f64(std::string& out, double v) { write_float(out, v, 16, -5); }

void write_f32(std::string& out, float v) { write_float(out, v, 13, -6); }

std::string float_text(double v, bool keep_point) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // shortest round-trip digits in plain notation
  std::string s(buf, r.ptr);
  if (keep_point && s.find('.') == std::string::npos) s += ".0";
  return s;
}

void write_value(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += v.b ? "true" : "false"; return;
    case Kind::U64: write_u64(out, v.u); return;
    case Kind::I64: write_i64(out, v.i); return;
    case Kind::F64: write_f64(out, v.f); return;
    case Kind::String: write_string(out, v.s); return;
    case Kind::Array:
      out += '[';
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        if (k) out += ',';
        write_value(out, v.items[k]);
      }
      out += ']';
      return;
    case Kind::Object:
      out += '{';
      for (std::size_t k = 0; k < v.members.size(); ++k) {
        if (k) out += ',';
        write_string(out, v.members[k].key);
        out += ':';
        write_value(out, v.members[k].value);
      }
      out += '}';
      return;
  }
}

std::string to_json(const Value& v) {
  std::string out;
  write_value(out, v);
  return out;
}

}  // namespace zoral::serde
