// record.h — settings records as field tables. A record declares
//   static constexpr std::string_view kRecordName = "EngineSettings";
//   template <class Self, class V> static void fields(Self& self, V& v) { v("context_path", self.context_path); ... }
// and gets from that one list: reading from the merged tree (with value coercion, key paths in
// errors, duplicate and missing keys), and the readable dump with secrets masked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error/result.h"
#include "core/serde/error.h"
#include "core/settings/value.h"

namespace zoral::settings {

// Field flags: a defaulted field may be left out (also in the list form) and keeps its initial value;
// a secret field is masked in dumps.
inline constexpr unsigned kDefaulted = 1;
inline constexpr unsigned kSecret = 2;
inline constexpr std::string_view kMask = "\"***\"";

template <class R>
concept SettingsRecord = requires { R::kRecordName; };

std::string join_path(std::string_view path, std::string_view key);
// A ConfigError whose text is the description, then " for key `path`" when there is a path.
Error config_error(std::string description, std::string_view path);

// Value readers: each converts the value to the field's kind as the settings rules say.
Result<void> read_value(const Value& v, bool& out, std::string_view path);
Result<void> read_value(const Value& v, std::string& out, std::string_view path);
Result<void> read_value(const Value& v, uint8_t& out, std::string_view path);
Result<void> read_value(const Value& v, uint16_t& out, std::string_view path);
Result<void> read_value(const Value& v, uint32_t& out, std::string_view path);
Result<void> read_value(const Value& v, uint64_t& out, std::string_view path);
Result<void> read_value(const Value& v, int32_t& out, std::string_view path);
Result<void> read_value(const Value& v, int64_t& out, std::string_view path);
Result<void> read_value(const Value& v, float& out, std::string_view path);
Result<void> read_value(const Value& v, double& out, std::string_view path);
Result<void> read_value(const Value& v, Value& out, std::string_view path);
Result<void> read_value(const Value& v, std::vector<std::string>& out, std::string_view path);
Result<void> read_value(const Value& v, std::map<std::string, Value>& out, std::string_view path);
Result<void> read_value(const Value& v, std::map<std::string, uint64_t>& out, std::string_view path);

template <SettingsRecord R>
Result<void> read_value(const Value& v, R& out, std::string_view path);

template <class T>
Result<void> read_value(const Value& v, std::optional<T>& out, std::string_view path) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto r = read_value(v, value, path); !r) return r;
  out = std::move(value);
  return {};
}

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

struct FieldCounter {
  size_t count = 0;
  template <class T>
  void operator()(std::string_view, T&, unsigned = 0) {
    ++count;
  }
};

struct KeyMatcher {
  std::string_view key;
  bool known = false;
  template <class T>
  void operator()(std::string_view name, T&, unsigned = 0) {
    known = known || name == key;
  }
};

struct NamedReader {
  std::string_view key;
  const Value& value;
  std::string_view path;
  Result<void> result;
  template <class T>
  void operator()(std::string_view name, T& member, unsigned = 0) {
    if (name == key && result.ok()) result = read_value(value, member, join_path(path, name));
  }
};

struct MissingFiller {
  const std::set<std::string>& seen;
  std::string_view path;
  Result<void> result;
  template <class T>
  void operator()(std::string_view name, T&, unsigned flags = 0) {
    if (!result.ok() || seen.count(std::string(name)) || (flags & kDefaulted) || IsOptional<T>::value) return;
    result = config_error(serde::text::missing_field(name), path);
  }
};

struct PositionalReader {
  const Array& items;
  std::string_view path;
  std::string_view record;
  size_t total;
  size_t index = 0;
  Result<void> result;
  template <class T>
  void operator()(std::string_view name, T& member, unsigned flags = 0) {
    if (!result.ok()) return;
    size_t i = index++;
    if (i < items.size()) {
      result = read_value(items[i], member, join_path(path, name));
    } else if (!(flags & kDefaulted)) {
      result = config_error(
          serde::text::invalid_length(items.size(), serde::text::with_elements("struct " + std::string(record), total)),
          path);
    }
  }
};

}  // namespace detail

template <SettingsRecord R>
Result<void> read_value(const Value& v, R& out, std::string_view path) {
  detail::FieldCounter counter;
  R::fields(out, counter);
  if (const Array* items = v.get<Array>()) {
    detail::PositionalReader reader{*items, path, R::kRecordName, counter.count, 0, {}};
    R::fields(out, reader);
    return reader.result;
  }
  const Table* table = v.get<Table>();
  if (table == nullptr) {
    return config_error(serde::text::invalid_type(v.describe(), "struct " + std::string(R::kRecordName)), path);
  }
  std::set<std::string> seen;
  for (const auto& [key, value] : *table) {
    detail::KeyMatcher matcher{key};
    R::fields(out, matcher);
    if (!matcher.known) continue;  // keys a record does not declare are ignored
    if (!seen.insert(key).second) return config_error(serde::text::duplicate_field(key), path);
    detail::NamedReader reader{key, value, path, {}};
    R::fields(out, reader);
    if (!reader.result) return reader.result;
  }
  detail::MissingFiller filler{seen, path, {}};
  R::fields(out, filler);
  return filler.result;
}

// Reads a whole record from the top of a tree.
template <SettingsRecord R>
Result<R> read_record(const Value& v, std::string_view path = {}) {
  R out{};
  if (auto r = read_value(v, out, path); !r) return std::move(r).error();
  return out;
}

// Dumps: "Name {\n    field: value,\n}" nested with four blanks per level; None / Some(x).
std::string dump_value(bool v, int indent);
std::string dump_value(const std::string& v, int indent);
std::string dump_value(uint8_t v, int indent);
std::string dump_value(uint16_t v, int indent);
std::string dump_value(uint32_t v, int indent);
std::string dump_value(uint64_t v, int indent);
std::string dump_value(int64_t v, int indent);
std::string dump_value(float v, int indent);
std::string dump_value(double v, int indent);
std::string dump_value(const Value& v, int indent);
std::string dump_value(const std::vector<std::string>& v, int indent);
std::string dump_value(const std::map<std::string, Value>& v, int indent);
std::string dump_value(const std::map<std::string, uint64_t>& v, int indent);

template <SettingsRecord R>
std::string dump_value(const R& r, int indent);

template <class T>
std::string dump_value(const std::optional<T>& v, int indent) {
  return v ? "Some(" + dump_value(*v, indent) + ")" : "None";
}

namespace detail {
struct Dumper {
  int indent;
  std::string out;
  template <class T>
  void operator()(std::string_view name, const T& member, unsigned flags = 0) {
    out.append(static_cast<size_t>(indent + 4), ' ');
    out += name;
    out += ": ";
    if (flags & kSecret) {
      out += kMask;
    } else {
      out += dump_value(member, indent + 4);
    }
    out += ",\n";
  }
};
}  // namespace detail

template <SettingsRecord R>
std::string dump_value(const R& r, int indent) {
  detail::Dumper dumper{indent, std::string(R::kRecordName) + " {\n"};
  R::fields(r, dumper);
  dumper.out.append(static_cast<size_t>(indent), ' ');
  dumper.out += "}";
  return dumper.out;
}

template <SettingsRecord R>
std::string dump_record(const R& r) {
  return dump_value(r, 0);
}

}  // namespace zoral::settings
