#include "edr/plugins/bpf/path_filter.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <glob.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "edr/core/log.h"
#include "edr/plugins/bpf/include/qor_records.h"

namespace travik::bpf {
using namespace ::travik::log;

uint32_t OperationsList::ToFlagsConfig(const std::map<std::string, uint32_t>& table) const {
  uint32_t mask = 0;
  size_t start = 0;
  while (true) {
    size_t end = Text.find(',', start);
    std::string name = Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (auto it = table.find(name); it != table.end()) mask |= it->second;
    else Warn("Flag {} is not mapped", name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return mask;
}

std::vector<WatchPoint> WatchPoint::Expand() const {
  std::vector<WatchPoint> out{*this};
  if (!Recursive || AsMount) return out;
  namespace fs = std::filesystem;
  std::vector<std::string> dirs;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(Path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) dirs.push_back(it->path().string());
  }
  std::sort(dirs.begin(), dirs.end());
  for (auto& d : dirs) {
    WatchPoint p = *this;
    p.Path = d;
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<std::string>> getMatchingPaths(const std::string& pattern) {
  glob_t g{};
  int rc = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g);
  std::vector<std::string> out;
  if (rc == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  }
  globfree(&g);
  if (rc != 0 && rc != GLOB_NOMATCH) return Error("glob failed for pattern " + pattern);
  return out;
}

namespace {

qor_trie_key KeyOf(const std::string& text) {
  qor_trie_key key{};
  // The length may pass the key's capacity: the kernel then refuses it and
  // the refusal is logged, rather than a shortened prefix matching more.
  key.prefix_len = static_cast<uint32_t>(text.size() * 8);
  std::memcpy(key.buf, text.data(), std::min<size_t>(text.size(), QOR_TRIE_BUF_LEN));
  return key;
}

Result<bpf_map*> FindMap(bpf_object* module, const char* name) {
  bpf_map* map = bpf_object__find_map_by_name(module, name);
  if (!map) return Error(std::string("map ") + name + " not found");
  return map;
}

int Update(bpf_map* map, const qor_trie_key& key, const void* value, size_t size) {
  return bpf_map__update_elem(map, &key, sizeof(key), value, size, BPF_NOEXIST) == 0 ? 0 : errno;
}

std::string ReversePath(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find('/', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) out += '/';
    out += *it;
  }
  return out;
}

}  // namespace

Result<void> SetUpFiltering(bpf_object* module, const std::string& trie_map,
                            const std::map<std::string, TrieValue>& paths) {
  auto map = FindMap(module, trie_map.c_str());
  if (!map) return map.error();
  bool written = false;
  for (const auto& [pattern, value] : paths) {
    std::vector<std::string> matches;
    if (auto m = getMatchingPaths(pattern); !m) Err("Glob error: {}", m.error().message());
    else matches = std::move(*m);
    // Rules for paths that do not exist yet still apply.
    if (matches.empty()) matches.push_back(pattern);
    for (const auto& path : matches) {
      Debug("Added path filter: {}, mask 0x{:x}, decision {}", path, value.Mask, value.Decision);
      qor_trie_value v{value.Mask, value.Decision};
      if (int err = Update(*map, KeyOf(path), &v, sizeof(v))) {
        Err("Unable to update trie map with string: {}", std::strerror(err));
        continue;
      }
      written = true;
    }
  }
  // The programs consult the trie only once a rule is in it.
  if (written) {
    if (bpf_map* flag = bpf_object__find_map_by_name(module, "path_rules_present")) {
      uint32_t key = 0, one = 1;
      bpf_map__update_elem(flag, &key, sizeof(key), &one, sizeof(one), BPF_ANY);
    }
  }
  return {};
}

Result<void> SetUpReadFiltering(bpf_object* module, const std::vector<ReadFilter>& filters) {
  auto suffix = FindMap(module, "read_filter_suffix_tree");
  if (!suffix) return suffix.error();
  auto contains = FindMap(module, "read_filter_contains_tree");
  if (!contains) return contains.error();
  auto prefix = FindMap(module, "read_filter_prefix_tree");
  if (!prefix) return prefix.error();
  for (size_t i = 0; i < filters.size(); ++i) {
    const ReadFilter& f = filters[i];
    bpf_map* target = nullptr;
    std::string text;
    if (!f.Suffix.empty()) target = *suffix, text = f.Suffix;
    else if (!f.Contains.empty()) target = *contains, text = f.Contains;
    else return Error("Read filter must define suffix or contains!");
    const std::string reversed = ReversePath(text);
    if (f.Prefix == "any") {
      uint32_t id = 0;
      if (int err = Update(target, KeyOf(reversed), &id, sizeof(id)))
        Err("Unable to update read suffix trie map with string: {}", std::strerror(err));
      Info("Read filter: added suffix {}", reversed);
      continue;
    }
    uint32_t id = static_cast<uint32_t>(i + 1);
    for (size_t j = 0; j < i; ++j) {
      if (filters[j].Prefix == f.Prefix) {
        id = static_cast<uint32_t>(j + 1);
        break;
      }
    }
    if (int err = Update(target, KeyOf(reversed), &id, sizeof(id)))
      Err("Unable to update read suffix trie map with string: {}", std::strerror(err));
    if (int err = Update(*prefix, KeyOf(f.Prefix), &id, sizeof(id)))
      Err("Unable to update read prefix trie map with string: {}", std::strerror(err));
    Info("Read filter: added prefix {}, suffix {}, id {}", f.Prefix, reversed, id);
  }
  return {};
}

}  // namespace travik::bpf
