#include "core/settings/layers.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <iterator>

#include "core/error/debug_text.h"
#include "core/settings/parse.h"

namespace zoral::settings {
namespace {

bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool format_of(std::string_view path, Format& out) {
  size_t slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = file.substr(dot + 1);
  if (ext == "toml") out = Format::Toml;
  else if (ext == "json") out = Format::Json;
  else if (ext == "yaml" || ext == "yml") out = Format::Yaml;
  else return false;
  return true;
}

SourceOutcome failed(SourceOutcome::Status status, std::string description) {
  SourceOutcome out;
  out.status = status;
  out.description = std::move(description);
  return out;
}

}  // namespace

SourceOutcome parse_document(std::string_view text, Format format, std::string_view origin) {
  Result<Value> doc = format == Format::Toml   ? parse_toml(text, origin)
                      : format == Format::Json ? parse_json(text, origin)
                                               : parse_yaml(text, origin);
  if (!doc) return failed(SourceOutcome::Status::ParseFailed, doc.error().to_string());
  SourceOutcome out;
  out.status = SourceOutcome::Status::Ok;
  // A document whose top level is not a table contributes nothing.
  if (doc->is_table()) out.value = std::move(doc).value();
  return out;
}

SourceOutcome load_source(std::string_view dir, std::string_view name) {
  std::string base = std::string(dir) + "/" + std::string(name);
  std::string path;
  Format format = Format::Toml;
  if (is_regular_file(base)) {
    if (!format_of(base, format)) {
      return failed(SourceOutcome::Status::NoFormat,
                    "configuration file " + debug_quote(base) + " is not of a registered file format");
    }
    path = base;
  } else {
    static const std::pair<const char*, Format> kCandidates[] = {
        {"toml", Format::Toml}, {"json", Format::Json}, {"yaml", Format::Yaml}, {"yml", Format::Yaml}};
    for (const auto& [ext, fmt] : kCandidates) {
      std::string candidate = base + "." + ext;
      if (is_regular_file(candidate)) {
        path = candidate;
        format = fmt;
        break;
      }
    }
    if (path.empty()) {
      return failed(SourceOutcome::Status::NotFound, "configuration file " + debug_quote(base) + " not found");
    }
  }
  std::ifstream in(path, std::ios::binary);
  std::string content;
  if (in) content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    return failed(SourceOutcome::Status::Unreadable, "configuration file " + debug_quote(path) + " cannot be read");
  }
  if (!is_valid_utf8(content)) {
    return failed(SourceOutcome::Status::NotUtf8, "stream did not contain valid UTF-8 in " + path);
  }
  return parse_document(content, format, path);
}

void lowercase_keys(Value& v) {
  if (Table* t = v.get<Table>()) {
    for (auto& [k, child] : *t) {
      k = lower(k);
      lowercase_keys(child);
    }
  } else if (Array* a = v.get<Array>()) {
    for (auto& child : *a) lowercase_keys(child);
  }
}

void merge_into(Value& acc, const Value& src) {
  const Table* from = src.get<Table>();
  if (from == nullptr) {
    acc = src;
    return;
  }
  if (!acc.is_table()) acc = Value(Table{});
  Table& into = *acc.get<Table>();
  std::set<std::string> seen;  // keys this source has already set
  for (const auto& [key, value] : *from) {
    if (!seen.insert(key).second) {
      into.emplace_back(key, value);
      continue;
    }
    auto it = std::find_if(into.begin(), into.end(), [&](const auto& e) { return e.first == key; });
    if (it == into.end()) {
      Value fresh;
      merge_into(fresh, value);
      into.emplace_back(key, std::move(fresh));
    } else {
      merge_into(it->second, value);
    }
  }
}

Value environment_layer(const std::vector<std::string>& environment) {
  Value layer(Table{});
  for (const std::string& entry : environment) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq < 4) continue;
    std::string name = entry.substr(0, eq);
    if (lower(name.substr(0, 4)) != "app_") continue;
    std::string key = lower(name.substr(4));
    // Nested tables along the dotted path, the text at its end.
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t dot; (dot = key.find('.', from)) != std::string::npos; from = dot + 1) parts.push_back(key.substr(from, dot - from));
    parts.push_back(key.substr(from));
    Value nested(entry.substr(eq + 1));
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      Table t;
      t.emplace_back(*it, std::move(nested));
      nested = Value(std::move(t));
    }
    merge_into(layer, nested);
  }
  return layer;
}

}  // namespace zoral::settings
