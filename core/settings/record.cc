#include "core/settings/record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/serde/error.h"

namespace zoral::settings {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

Error wrong_type(const Value& v, std::string_view expected, std::string_view path) {
  return config_error(serde::text::invalid_type(v.describe(), expected), path);
}

// Any value that reads as a whole number, before its range is checked.
Result<__int128> integer_of(const Value& v, std::string_view expected, std::string_view path) {
  if (auto i = v.get<int64_t>()) return static_cast<__int128>(*i);
  if (auto u = v.get<uint64_t>()) return static_cast<__int128>(*u);
  if (auto b = v.get<bool>()) return static_cast<__int128>(*b ? 1 : 0);
  if (auto d = v.get<double>()) {
    if (!std::isfinite(*d) || std::fabs(*d) > 1.8e19) return wrong_type(v, expected, path);
    return static_cast<__int128>(std::round(*d));
  }
  if (auto s = v.get<std::string>()) {
    std::string l = lower(*s);
    if (l == "true" || l == "yes" || l == "on") return static_cast<__int128>(1);
    if (l == "false" || l == "no" || l == "off") return static_cast<__int128>(0);
    const char* begin = s->data();
    const char* end = s->data() + s->size();
    if (!s->empty() && s->front() == '-') {
      int64_t value = 0;
      auto [p, ec] = std::from_chars(begin, end, value);
      if (ec == std::errc() && p == end) return static_cast<__int128>(value);
    } else {
      uint64_t value = 0;
      auto [p, ec] = std::from_chars(begin + (!s->empty() && s->front() == '+' ? 1 : 0), end, value);
      if (ec == std::errc() && p == end && !s->empty()) return static_cast<__int128>(value);
    }
    return config_error(serde::text::invalid_value(v.describe(), expected), path);
  }
  return wrong_type(v, expected, path);
}

template <class T>
Result<void> read_unsigned(const Value& v, T& out, std::string_view expected, std::string_view path) {
  auto n = integer_of(v, expected, path);
  if (!n) return std::move(n).error();
  if (*n < 0 || *n > static_cast<__int128>(std::numeric_limits<T>::max())) {
    std::string shown = *n < 0 ? std::to_string(static_cast<int64_t>(*n)) : std::to_string(static_cast<uint64_t>(*n));
    return config_error(serde::text::invalid_value(serde::text::integer(shown), expected), path);
  }
  out = static_cast<T>(*n);
  return {};
}

Result<double> float_of(const Value& v, std::string_view expected, std::string_view path) {
  if (auto d = v.get<double>()) return *d;
  if (auto i = v.get<int64_t>()) return static_cast<double>(*i);
  if (auto u = v.get<uint64_t>()) return static_cast<double>(*u);
  if (auto b = v.get<bool>()) return *b ? 1.0 : 0.0;
  if (auto s = v.get<std::string>()) {
    char* end = nullptr;
    double d = std::strtod(s->c_str(), &end);
    if (!s->empty() && end == s->c_str() + s->size()) return d;
    return config_error(serde::text::invalid_value(v.describe(), expected), path);
  }
  return wrong_type(v, expected, path);
}

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", d);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string join_path(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  return std::string(path) + "." + std::string(key);
}

Error config_error(std::string description, std::string_view path) {
  if (!path.empty()) description += " for key `" + std::string(path) + "`";
  return Error(ErrorKind::config(ConfigError{std::move(description)}));
}

Result<void> read_value(const Value& v, bool& out, std::string_view path) {
  if (auto b = v.get<bool>()) {
    out = *b;
  } else if (auto i = v.get<int64_t>()) {
    out = *i != 0;
  } else if (auto u = v.get<uint64_t>()) {
    out = *u != 0;
  } else if (auto d = v.get<double>()) {
    out = *d != 0.0;
  } else if (auto s = v.get<std::string>()) {
    std::string l = lower(*s);
    if (l == "true" || l == "yes" || l == "on" || l == "1") {
      out = true;
    } else if (l == "false" || l == "no" || l == "off" || l == "0") {
      out = false;
    } else {
      return config_error(serde::text::invalid_value(v.describe(), "a boolean"), path);
    }
  } else {
    return wrong_type(v, "a boolean", path);
  }
  return {};
}

Result<void> read_value(const Value& v, std::string& out, std::string_view path) {
  if (!v.scalar_text(out)) return wrong_type(v, "a string", path);
  return {};
}

Result<void> read_value(const Value& v, uint8_t& out, std::string_view path) { return read_unsigned(v, out, "u8", path); }
Result<void> read_value(const Value& v, uint16_t& out, std::string_view path) {
  return read_unsigned(v, out, "u16", path);
}
Result<void> read_value(const Value& v, uint32_t& out, std::string_view path) {
  return read_unsigned(v, out, "u32", path);
}
Result<void> read_value(const Value& v, uint64_t& out, std::string_view path) {
  return read_unsigned(v, out, "u64", path);
}

template <class T>
Result<void> read_signed(const Value& v, T& out, std::string_view expected, std::string_view path) {
  auto n = integer_of(v, expected, path);
  if (!n) return std::move(n).error();
  if (*n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max()) {
    return config_error(serde::text::invalid_value("integer out of range", expected), path);
  }
  out = static_cast<T>(*n);
  return {};
}

Result<void> read_value(const Value& v, int32_t& out, std::string_view path) {
  return read_signed(v, out, "i32", path);
}
Result<void> read_value(const Value& v, int64_t& out, std::string_view path) {
  return read_signed(v, out, "i64", path);
}

Result<void> read_value(const Value& v, float& out, std::string_view path) {
  auto d = float_of(v, "f32", path);
  if (!d) return std::move(d).error();
  out = static_cast<float>(*d);
  return {};
}

Result<void> read_value(const Value& v, double& out, std::string_view path) {
  auto d = float_of(v, "f64", path);
  if (!d) return std::move(d).error();
  out = *d;
  return {};
}

Result<void> read_value(const Value& v, Value& out, std::string_view) {
  out = v;
  return {};
}

Result<void> read_value(const Value& v, std::vector<std::string>& out, std::string_view path) {
  const Array* items = v.get<Array>();
  if (items == nullptr) return wrong_type(v, "a sequence", path);
  out.clear();
  for (size_t i = 0; i < items->size(); ++i) {
    std::string text;
    if (auto r = read_value((*items)[i], text, join_path(path, std::to_string(i))); !r) return r;
    out.push_back(std::move(text));
  }
  return {};
}

Result<void> read_value(const Value& v, std::map<std::string, Value>& out, std::string_view path) {
  const Table* table = v.get<Table>();
  if (table == nullptr) return wrong_type(v, "a map", path);
  out.clear();
  for (const auto& [k, value] : *table) out[k] = value;
  return {};
}

Result<void> read_value(const Value& v, std::map<std::string, uint64_t>& out, std::string_view path) {
  const Table* table = v.get<Table>();
  if (table == nullptr) return wrong_type(v, "a map", path);
  out.clear();
  for (const auto& [k, value] : *table) {
    uint64_t n = 0;
    if (auto r = read_value(value, n, join_path(path, k)); !r) return r;
    out[k] = n;
  }
  return {};
}

std::string dump_value(bool v, int) { return v ? "true" : "false"; }
std::string dump_value(const std::string& v, int) { return debug_quote(v); }
std::string dump_value(uint8_t v, int) { return std::to_string(v); }
std::string dump_value(uint16_t v, int) { return std::to_string(v); }
std::string dump_value(uint32_t v, int) { return std::to_string(v); }
std::string dump_value(uint64_t v, int) { return std::to_string(v); }
std::string dump_value(int64_t v, int) { return std::to_string(v); }
std::string dump_value(float v, int) { return float_text(v); }
std::string dump_value(double v, int) { return float_text(v); }
std::string dump_value(const Value& v, int) { return v.debug(); }

std::string dump_value(const std::vector<std::string>& v, int) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + debug_quote(v[i]);
  return out + "]";
}

std::string dump_value(const std::map<std::string, Value>& v, int) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, value] : v) {
    out += (first ? "" : ", ") + debug_quote(k) + ": " + value.debug();
    first = false;
  }
  return out + "}";
}

std::string dump_value(const std::map<std::string, uint64_t>& v, int) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, value] : v) {
    out += (first ? "" : ", ") + debug_quote(k) + ": " + std::to_string(value);
    first = false;
  }
  return out + "}";
}

}  // namespace zoral::settings
