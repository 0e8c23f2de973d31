#include "core/lucene/lucene.h"

#include <filesystem>

#include "core/logging/log.h"
#include "core/settings/layers.h"
#include "core/settings/record.h"

namespace zoral::lucene {
namespace {

// One rule as the file writes it: a mapping, or a list of title, severity and filter.
struct RuleRec {
  static constexpr std::string_view kRecordName = "LuceneCompiledProgram";
  std::string title;
  int32_t severity = 0;
  std::string filter;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("title", s.title);
    v("severity", s.severity);
    v("filter", s.filter);
  }
};

struct FileRec {
  static constexpr std::string_view kRecordName = "Lucene";
  settings::Value programs;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("programs", s.programs);
  }
};

void log_at(bool error_level, const std::string& text) {
  if (error_level) log::error("{}", text);
  else log::info("{}", text);
}

// The document of the file, its keys in lower case; the reader's message when it fails.
std::variant<settings::Value, std::string> read_document(const std::string& path) {
  std::filesystem::path p(path);
  std::string dir = p.parent_path().string();
  settings::SourceOutcome src = settings::load_source(dir.empty() ? "." : dir, p.filename().string());
  if (src.status != settings::SourceOutcome::Status::Ok) return src.description;
  settings::lowercase_keys(src.value);
  return std::move(src.value);
}

}  // namespace

const ComplexCexpr* LuceneCompiledProgram::compiled() const {
  auto* p = std::get_if<std::unique_ptr<ComplexCexpr>>(&program);
  return p ? p->get() : nullptr;
}

const LuceneError* LuceneCompiledProgram::error() const { return std::get_if<LuceneError>(&program); }

std::variant<Lucene, std::string> Lucene::load(const std::optional<std::string>& path, bool problems_at_error_level) {
  if (!path) {
    log_at(problems_at_error_level,
           "Programs path is not specified for lucene rules. Lucene programs are not initialized.");
    return Lucene{};
  }
  auto doc = read_document(*path);
  if (auto* reason = std::get_if<std::string>(&doc)) {
    std::string text = "Cannot parse lucene rules yaml file: " + *reason;
    log_at(problems_at_error_level, text);
    return text;
  }
  log::info("Loaded lucene filters: {}", *path);
  auto file = settings::read_record<FileRec>(std::get<settings::Value>(doc));
  const settings::Array* rules = file ? file->programs.get<settings::Array>() : nullptr;
  if (file && rules == nullptr) {
    file = settings::config_error(
        "invalid type: " + file->programs.describe() + ", expected a sequence", "programs");
  }
  if (!file) {
    std::string text = "Cannot parse lucene rules yaml file: " + *path + " " + file.error().to_string();
    log_at(problems_at_error_level, text);
    return text;
  }
  Lucene set;
  set.programs.reserve(rules->size());
  for (size_t i = 0; i < rules->size(); ++i) {
    const settings::Value& raw = (*rules)[i];
    RuleRec rule;
    if (auto read = settings::read_value(raw, rule, "programs." + std::to_string(i)); !read) {
      // One bad rule costs only itself.
      log::error("Cannot parse lucene rule: {}. {}", raw.debug(), read.error().to_string());
      continue;
    }
    set.programs.push_back(LuceneCompiledProgram{{}, std::move(rule.title), std::move(rule.filter), rule.severity});
  }
  for (LuceneCompiledProgram& p : set.programs) {
    CompiledFilter compiled = compile_filter(p.filter);
    if (auto* e = std::get_if<LuceneError>(&compiled)) {
      log::error("Cannot compile lucene rule: {}. {}", p.filter, e->to_string());
      p.program = std::move(*e);
    } else {
      p.program = std::get<std::unique_ptr<ComplexCexpr>>(std::move(compiled));
    }
  }
  return set;
}

Lucene Lucene::from_file(const std::optional<std::string>& path, bool problems_at_error_level) {
  auto loaded = load(path, problems_at_error_level);
  if (auto* set = std::get_if<Lucene>(&loaded)) return std::move(*set);
  return Lucene{};
}

}  // namespace zoral::lucene
