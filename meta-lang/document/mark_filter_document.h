// mark_filter_document.h — the records of one mark-filter document, and the name-only
// record used to name a document that does not read. A mark-filter text holds one
// filter per YAML document; yaml::DocumentStream cuts it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "meta-lang/document/rule_document.h"
#include "meta-lang/document/yaml_events.h"

namespace zoral::sigma {

struct CompactLogSourceInput {
  std::optional<std::string> category;
  std::optional<std::vector<std::string>> events;
};

// A filter group: a detection block without mark properties and recommendations.
struct FilteringBlockInput : BlockInput {};

struct MarkFilterInput {
  std::string name;
  bool is_disabled = false;
  std::vector<std::string> signatures;
  CompactLogSourceInput logsource;
  std::vector<FilteringBlockInput> filter;
};

struct EmptyDocumentWithName {
  std::string name;
};

Expected<MarkFilterInput, YamlError> read_mark_filter(const yaml::Document& document);
Expected<EmptyDocumentWithName, YamlError> read_document_name(const yaml::Document& document);

}  // namespace zoral::sigma
