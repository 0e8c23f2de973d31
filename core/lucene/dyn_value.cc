#include "core/lucene/dyn_value.h"

#include <string>

namespace zoral::lucene {
namespace {

// "~1" becomes "/" first, then "~0" becomes "~", so "~01" reads as "~1".
std::string unescape_token(std::string_view token) {
  std::string out(token);
  for (size_t at = out.find("~1"); at != std::string::npos; at = out.find("~1", at + 1)) out.replace(at, 2, "/");
  for (size_t at = out.find("~0"); at != std::string::npos; at = out.find("~0", at + 1)) out.replace(at, 2, "~");
  return out;
}

// A decimal index without sign or leading zero ("0" itself allowed), below `size`.
std::optional<size_t> array_index(std::string_view token, size_t size) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  size_t n = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');  // n was below the size: no overflow
    if (n >= size) return std::nullopt;
  }
  return n;
}

}  // namespace

DynValue::Kind DynValue::kind() const {
  const nlohmann::json* j = json();
  if (j == nullptr) return Kind::Provider;
  switch (j->type()) {
    case nlohmann::json::value_t::boolean: return Kind::Bool;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return Kind::Number;
    case nlohmann::json::value_t::string: return Kind::String;
    case nlohmann::json::value_t::array: return Kind::Array;
    case nlohmann::json::value_t::object: return Kind::Object;
    default: return Kind::Null;
  }
}

std::optional<std::string_view> DynValue::as_str() const {
  const nlohmann::json* j = json();
  if (j == nullptr || !j->is_string()) return std::nullopt;
  return std::string_view(j->get_ref<const std::string&>());
}

std::optional<DynValue> DynValue::pointer(std::string_view path) const {
  if (const DynValueProvider* p = provider()) return p->pointer(path);
  const nlohmann::json* found = json_pointer(*json(), path);
  if (found == nullptr) return std::nullopt;
  return DynValue(*found);
}

const nlohmann::json* json_pointer(const nlohmann::json& value, std::string_view path) {
  if (path.empty()) return &value;
  if (path[0] != '/') return nullptr;
  const nlohmann::json* at = &value;
  size_t start = 1;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string_view raw = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    std::string token = unescape_token(raw);
    if (at->is_object()) {
      auto it = at->find(token);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      std::optional<size_t> i = array_index(token, at->size());
      if (!i) return nullptr;
      at = &(*at)[*i];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return at;
    start = slash + 1;
  }
}

}  // namespace zoral::lucene
