#include <array>

#include "meta-lang/document/readers.h"

namespace zoral::sigma::readers {
namespace {

using yaml::Kind;
using yaml::Node;

struct Variant {
  std::string_view key;
  RecomInputKind kind;
  std::vector<std::string_view> fields;  // "level" first, in declaration order
};

const std::array<Variant, 8>& variants() {
  static const std::array<Variant, 8> v = {{
      {"remove_file", RecomInputKind::RemoveFile, {"level", "file", "path"}},
      {"remove_process_image", RecomInputKind::RemoveProcessImage, {"level", "process"}},
      {"terminate_process", RecomInputKind::TerminateProcess, {"level", "process"}},
      {"remove_regkey", RecomInputKind::RemoveRegkey, {"level", "registry"}},
      {"remove_file_by_process", RecomInputKind::RemoveFileByProcess, {"level", "process"}},
      {"terminate_process_by_event", RecomInputKind::TerminateProcessByEvent, {"level"}},
      {"remove_file_by_event", RecomInputKind::RemoveFileByEvent, {"level"}},
      {"remove_process_image_by_event", RecomInputKind::RemoveProcessImageByEvent, {"level"}},
  }};
  return v;
}

bool non_negative_int(const Node& n) { return n.kind == Kind::Int && !n.negative; }

std::optional<RecomLevelInput> level_word(const Node& n) {
  if (n.kind == Kind::String) {
    if (n.text == "high") return RecomLevelInput::High;
    if (n.text == "medium") return RecomLevelInput::Medium;
    if (n.text == "low") return RecomLevelInput::Low;
  }
  return std::nullopt;
}

// A level: a word, or a one-entry map from a word (or its index) to null.
std::optional<RecomLevelInput> read_level(const Node& n) {
  if (auto w = level_word(n)) return w;
  if (n.kind != Kind::Map || n.entries.size() != 1 || n.entries[0].second.kind != Kind::Null) return std::nullopt;
  const Node& key = n.entries[0].first;
  if (auto w = level_word(key)) return w;
  if (non_negative_int(key) && key.magnitude <= 2) return static_cast<RecomLevelInput>(static_cast<int>(key.magnitude));
  return std::nullopt;
}

// The data record of one kind: a map by field names (or positions) or a list of the values
// in field order.
std::optional<RecomItemInput> read_record(const Variant& v, const Node& d) {
  std::vector<const Node*> values(v.fields.size(), nullptr);
  if (d.kind == Kind::Map) {
    for (const auto& [key, value] : d.entries) {
      std::size_t at = v.fields.size();
      if (key.kind == Kind::String) {
        for (std::size_t i = 0; i < v.fields.size(); ++i) {
          if (v.fields[i] == key.text) at = i;
        }
      } else if (non_negative_int(key)) {
        if (key.magnitude < v.fields.size()) at = static_cast<std::size_t>(key.magnitude);
      } else {
        return std::nullopt;
      }
      if (at == v.fields.size()) continue;
      if (values[at]) return std::nullopt;
      values[at] = &value;
    }
  } else if (d.kind == Kind::Seq) {
    bool by_event_empty = v.fields.size() == 1 && d.items.empty();
    if (d.items.size() != v.fields.size() && !by_event_empty) return std::nullopt;
    for (std::size_t i = 0; i < d.items.size(); ++i) values[i] = &d.items[i];
  } else {
    return std::nullopt;
  }
  RecomItemInput out;
  out.kind = v.kind;
  if (values[0]) {
    auto level = read_level(*values[0]);
    if (!level) return std::nullopt;
    out.level = *level;
  }
  for (std::size_t i = 1; i < v.fields.size(); ++i) {
    if (!values[i] || values[i]->kind == Kind::Null) continue;
    if (values[i]->kind != Kind::String) return std::nullopt;
    std::string_view f = v.fields[i];
    std::optional<std::string>& slot = f == "file" ? out.file : f == "path" ? out.path : f == "process" ? out.process : out.registry;
    slot = values[i]->text;
  }
  return out;
}

std::optional<RecomItemInput> try_variant(const Variant& v, const Node& item) {
  const Node* data = nullptr;
  for (const auto& [key, value] : item.entries) {
    bool names_it = (key.kind == Kind::String && key.text == v.key) || (non_negative_int(key) && key.magnitude == 0);
    if (!names_it && key.kind != Kind::String && !non_negative_int(key)) return std::nullopt;
    if (!names_it) continue;
    if (data) return std::nullopt;
    data = &value;
  }
  if (!data) return std::nullopt;
  return read_record(v, *data);
}

}  // namespace

RecomItemInput recom_from_tree(yaml::Reader& r, const Node& item) {
  if (item.tagged) r.fail("untagged and internally tagged enums do not support enum input", item.mark);
  if (item.kind == Kind::Map) {
    for (const Variant& v : variants()) {
      if (auto out = try_variant(v, item)) return *out;
    }
  }
  r.fail("data did not match any variant of untagged enum RecomItemInput", item.mark);
}

}  // namespace zoral::sigma::readers
