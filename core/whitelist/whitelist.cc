#include "core/whitelist/whitelist.h"

#include <filesystem>

#include "core/logging/log.h"
#include "core/settings/layers.h"
#include "core/settings/record.h"
#include "core/shared/unicode_lower.h"

namespace zoral::whitelist {
namespace {

using settings::Table;
using settings::Value;

struct HashesRec {
  static constexpr std::string_view kRecordName = "Hashes";
  std::vector<std::string> md5, sha1, sha256;
  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("md5", s.md5);
    v("sha1", s.sha1);
    v("sha256", s.sha256);
  }
};

}  // namespace
}  // namespace zoral::whitelist

namespace zoral::whitelist {
namespace {

struct WhitelistRec {
  static constexpr std::string_view kRecordName = "Whitelist";
  std::vector<std::string> domains;
  HashesRec hashes;
  std::vector<std::string> subjects;
  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("domains", s.domains);
    v("hashes", s.hashes);
    v("subjects", s.subjects);
  }
};

// "issuers" is a second name of "subjects": both at once is a duplicate.
Result<Value> with_subjects_alias(const Value& v) {
  const Table* t = v.get<Table>();
  if (!t) return v;
  Table copy;
  bool subjects = false;
  for (const auto& [k, child] : *t) {
    std::string key = k == "issuers" ? "subjects" : k;
    if (key == "subjects") {
      if (subjects) return settings::config_error(serde::text::duplicate_field("subjects"), "whitelist");
      subjects = true;
    }
    copy.emplace_back(std::move(key), child);
  }
  return Value(std::move(copy));
}

struct WhitelistYmlRec {
  static constexpr std::string_view kRecordName = "WhitelistYml";
  WhitelistRec whitelist;
  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("whitelist", s.whitelist);
  }
};

}  // namespace
}  // namespace zoral::whitelist

namespace zoral::whitelist {
namespace {

Result<Whitelist> convert(const Value& tree) {
  Value top = tree;
  if (Table* t = top.get<Table>()) {
    for (auto& [k, child] : *t) {
      if (k != "whitelist") continue;
      auto aliased = with_subjects_alias(child);
      if (!aliased) return std::move(aliased).error();
      child = std::move(aliased).value();
    }
  }
  auto rec = settings::read_record<WhitelistYmlRec>(top);
  if (!rec) return std::move(rec).error();
  Whitelist w;
  const WhitelistRec& r = rec->whitelist;
  w.domains.insert(r.domains.begin(), r.domains.end());
  w.hashes.md5.insert(r.hashes.md5.begin(), r.hashes.md5.end());
  w.hashes.sha1.insert(r.hashes.sha1.begin(), r.hashes.sha1.end());
  w.hashes.sha256.insert(r.hashes.sha256.begin(), r.hashes.sha256.end());
  w.subjects.insert(r.subjects.begin(), r.subjects.end());
  return w;
}

Result<Value> read_tree(const std::string& path) {
  std::filesystem::path p(path);
  std::string dir = p.parent_path().string();
  settings::SourceOutcome src = settings::load_source(dir.empty() ? "." : dir, p.filename().string());
  if (src.status != settings::SourceOutcome::Status::Ok)
    return Error(ErrorKind::config(ConfigError{src.description}));
  settings::lowercase_keys(src.value);
  return std::move(src.value);
}

Result<Whitelist> load_one(const std::string& path, std::string_view which) {
  auto tree = read_tree(path);
  if (!tree) return std::move(tree).error();
  log::info("Loaded {} whitelist: {}", which, path);
  return convert(*tree);
}

void merge(TextSet& into, TextSet& from) { into.merge(from); }

std::string set_text(const TextSet& s, int indent) {
  if (s.empty()) return "{}";
  std::string pad(static_cast<std::size_t>(indent + 4), ' ');
  std::string out = "{\n";
  for (const std::string& x : s) out += pad + "\"" + x + "\",\n";
  out += std::string(static_cast<std::size_t>(indent), ' ') + "}";
  return out;
}

}  // namespace

std::string Whitelist::debug_text() const {
  return "Whitelist {\n    domains: " + set_text(domains, 4) + ",\n    hashes: Hashes {\n        md5: " +
         set_text(hashes.md5, 8) + ",\n        sha1: " + set_text(hashes.sha1, 8) + ",\n        sha256: " +
         set_text(hashes.sha256, 8) + ",\n    },\n    subjects: " + set_text(subjects, 4) + ",\n}";
}

Result<Whitelist> WhitelistYml::from_files(const std::optional<std::string>& global_path,
                                           const std::optional<std::string>& local_path) {
  std::optional<Whitelist> global, local;
  if (!global_path) {
    log::warn("The global whitelist is not specified!");
  } else {
    auto w = load_one(*global_path, "global");
    if (!w) return std::move(w).error();
    global = std::move(w).value();
  }
  if (!local_path) {
    log::warn("The local whitelist is not specified!");
  } else {
    auto w = load_one(*local_path, "local");
    if (!w) return std::move(w).error();
    local = std::move(w).value();
  }
  Whitelist out;
  if (global && local) {
    out = std::move(*global);
    merge(out.domains, local->domains);
    merge(out.subjects, local->subjects);
    merge(out.hashes.md5, local->hashes.md5);
    merge(out.hashes.sha1, local->hashes.sha1);
    merge(out.hashes.sha256, local->hashes.sha256);
  } else if (global || local) {
    out = std::move(global ? *global : *local);
  } else {
    auto empty = convert(Value());  // an empty tree is no record at all
    if (!empty) return std::move(empty).error();
    out = std::move(empty).value();
  }
  TextSet lowered;
  for (const std::string& s : out.subjects) lowered.insert(types::lower_each_char(s));
  out.subjects = std::move(lowered);
  return out;
}

Result<void> WhitelistYml::check_file(const std::string& path) {
  auto tree = read_tree(path);
  if (!tree) return std::move(tree).error();
  auto w = convert(*tree);
  if (!w) return std::move(w).error();
  return {};
}

WhitelistHandle load_at_startup(const std::optional<std::string>& global_path,
                                const std::optional<std::string>& local_path) {
  auto w = WhitelistYml::from_files(global_path, local_path);
  if (w) return rules::make_snapshot_handle(std::move(w).value());
  log::error("Unable to load whitelist: {}", w.error().to_string());
  return rules::make_snapshot_handle<Whitelist>();
}

}  // namespace zoral::whitelist
