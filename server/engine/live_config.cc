#include "server/engine/live_config.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "core/serde/json.h"

namespace zoral::server {
namespace {

std::optional<int64_t> parse_integer(std::string_view t) {
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_float(std::string_view t) {
  if (t.empty()) return std::nullopt;
  std::string_view body = t[0] == '+' ? t.substr(1) : t;
  if (body.empty() || body[0] == '+') return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return v;
}

std::optional<bool> parse_bool(std::string_view t) {
  if (t == "true") return true;
  if (t == "false") return false;
  return std::nullopt;
}

}  // namespace

std::optional<LiveConfigValue> LiveConfigValue::from_str(std::string_view type, std::string_view text) {
  if (type == "string") return LiveConfigValue(std::string(text));
  if (type == "array") return LiveConfigValue(Array{std::string(text)});
  if (type == "boolean") {
    if (auto b = parse_bool(text)) return LiveConfigValue(*b);
  } else if (type == "integer") {
    if (auto i = parse_integer(text)) return LiveConfigValue(*i);
  } else if (type == "float") {
    if (auto f = parse_float(text)) return LiveConfigValue(*f);
  }
  return std::nullopt;
}

std::optional<LiveConfigValue> LiveConfigValue::update_set(std::string_view text) {
  switch (v_.index()) {
    case 0: v_ = std::string(text); return *this;
    case 1: std::get<Array>(v_).emplace_back(text); return *this;
    case 2:
      if (auto b = parse_bool(text)) return v_ = *b, *this;
      return std::nullopt;
    case 3:
      if (auto i = parse_integer(text)) return v_ = *i, *this;
      return std::nullopt;
    default:
      if (auto f = parse_float(text)) return v_ = *f, *this;
      return std::nullopt;
  }
}

std::unordered_set<std::string> LiveConfigValue::unwrap_hashset_or_empty() const {
  if (const Array* a = std::get_if<Array>(&v_)) return {a->begin(), a->end()};
  return {};
}

std::string_view LiveConfigValue::type_name() const {
  static constexpr std::string_view kNames[] = {"string", "array", "boolean", "integer", "float"};
  return kNames[v_.index()];
}

std::string_view LiveConfigValue::kind_name() const {
  static constexpr std::string_view kNames[] = {"String", "Array", "Boolean", "Integer", "Float"};
  return kNames[v_.index()];
}

std::string LiveConfigValue::debug() const {
  std::string payload;
  switch (v_.index()) {
    case 0: serde::write_string(payload, std::get<0>(v_)); break;
    case 1: {
      payload = "[";
      for (size_t i = 0; i < std::get<1>(v_).size(); ++i) {
        if (i) payload += ", ";
        serde::write_string(payload, std::get<1>(v_)[i]);
      }
      payload += "]";
      break;
    }
    case 2: payload = std::get<2>(v_) ? "true" : "false"; break;
    case 3: payload = std::to_string(std::get<3>(v_)); break;
    default: payload = serde::float_text(std::get<4>(v_), true); break;
  }
  return fmt::format("{}({})", kind_name(), payload);
}

void LiveConfigValue::write_json(std::string& out) const {
  out += "{";
  serde::write_string(out, kind_name());
  out += ":";
  switch (v_.index()) {
    case 0: serde::write_string(out, std::get<0>(v_)); break;
    case 1: {
      out += "[";
      bool first = true;
      for (const std::string& s : std::get<1>(v_)) {
        if (!first) out += ",";
        first = false;
        serde::write_string(out, s);
      }
      out += "]";
      break;
    }
    case 2: out += std::get<2>(v_) ? "true" : "false"; break;
    case 3: serde::write_i64(out, std::get<3>(v_)); break;
    default: serde::write_f64(out, std::get<4>(v_)); break;
  }
  out += "}";
}

std::optional<LiveConfigValue> LiveConfigValue::read_json(const serde::Value& v, std::string& error) {
  using serde::Kind;
  if (v.kind != Kind::Object || v.members.size() != 1) {
    error = "expected an object with one of String, Array, Boolean, Integer, Float";
    return std::nullopt;
  }
  const std::string& kind = v.members[0].key;
  const serde::Value& p = v.members[0].value;
  if (kind == "String" && p.kind == Kind::String) return LiveConfigValue(p.s);
  if (kind == "Array" && p.kind == Kind::Array) {
    Array a;
    for (const serde::Value& item : p.items) {
      if (item.kind != Kind::String) {
        error = "Array holds a value that is not a string";
        return std::nullopt;
      }
      a.push_back(item.s);
    }
    return LiveConfigValue(std::move(a));
  }
  if (kind == "Boolean" && p.kind == Kind::Bool) return LiveConfigValue(p.b);
  if (kind == "Integer" && p.kind == Kind::U64 && p.u <= static_cast<uint64_t>(INT64_MAX)) {
    return LiveConfigValue(static_cast<int64_t>(p.u));
  }
  if (kind == "Integer" && p.kind == Kind::I64) return LiveConfigValue(p.i);
  if (kind == "Float") {
    if (p.kind == Kind::Null) return LiveConfigValue(std::nan(""));
    if (p.kind == Kind::F64) return LiveConfigValue(p.f);
    if (p.kind == Kind::U64) return LiveConfigValue(static_cast<double>(p.u));
    if (p.kind == Kind::I64) return LiveConfigValue(static_cast<double>(p.i));
  }
  error = "invalid live configuration value of kind `" + kind + "`";
  return std::nullopt;
}

std::optional<LiveConfigValue> LiveConfig::get(const std::string& key) const {
  std::shared_lock lock(mu_);
  auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

void LiveConfig::insert_all(std::map<std::string, LiveConfigValue> entries) {
  std::unique_lock lock(mu_);
  for (auto& [k, v] : entries) map_.insert_or_assign(k, std::move(v));
}

ValuePair LiveConfig::update(std::string_view type, const std::string& key, std::string_view text) {
  std::unique_lock lock(mu_);
  auto it = map_.find(key);
  if (it != map_.end()) {
    LiveConfigValue previous = it->second;
    return {it->second.update_set(text), std::move(previous)};
  }
  auto v = LiveConfigValue::from_str(type, text);
  if (!v) return {};
  map_.emplace(key, *v);
  return {std::move(v), std::nullopt};
}

ValuePair LiveConfig::remove(const std::string& key, std::optional<std::string_view> text) {
  std::unique_lock lock(mu_);
  auto it = map_.find(key);
  if (it == map_.end()) return {};
  if (!text) {
    LiveConfigValue removed = std::move(it->second);
    map_.erase(it);
    return {std::nullopt, std::move(removed)};
  }
  LiveConfigValue previous = it->second;
  auto* array = std::get_if<LiveConfigValue::Array>(&it->second.get());
  if (!array) return {std::nullopt, std::move(previous)};
  LiveConfigValue::Array changed = *array;
  for (auto e = changed.begin(); e != changed.end(); ++e) {
    if (*e == *text) {
      changed.erase(e);
      it->second = LiveConfigValue(std::move(changed));
      return {it->second, std::move(previous)};
    }
  }
  return {std::nullopt, std::move(previous)};
}

PluginsLiveConfig LiveConfig::for_plugins() const {
  std::shared_lock lock(mu_);
  auto set_of = [&](const char* key) -> std::unordered_set<std::string> {
    auto it = map_.find(key);
    return it == map_.end() ? std::unordered_set<std::string>{} : it->second.unwrap_hashset_or_empty();
  };
  return {set_of("disabled_signatures"), set_of("disabled_helpers"), set_of("disabled_adapters"),
          set_of("disabled_scorings")};
}

std::unordered_map<std::string, LiveConfigValue> LiveConfig::snapshot() const {
  std::shared_lock lock(mu_);
  return map_;
}

}  // namespace zoral::server
