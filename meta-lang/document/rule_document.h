// rule_document.h — the records a rule's YAML text reads into, one to one with the
// document, and the reading of a rule text. They interpret nothing beyond their value
// forms; conversion into the rule model happens later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meta-lang/document/yaml_events.h"
#include "meta-lang/error/sigma_error.h"

namespace zoral::sigma {

enum class SeverityLevel : std::uint8_t { Info = 0, Low = 1, Medium = 2, High = 3, Critical = 4 };

// A rule's or a mark's severity: a number, a named level, or the highest score among the
// rule's marks with a default.
struct SigmaSeverity {
  enum class Form : std::uint8_t { Number = 0, Level = 1, MaxOfMarks = 2 };
  Form form = Form::Number;
  std::int32_t number = 0;  // Number and MaxOfMarks
  SeverityLevel level = SeverityLevel::Info;

  static SigmaSeverity of_number(std::int32_t n) { return {Form::Number, n, SeverityLevel::Info}; }
  static SigmaSeverity of_level(SeverityLevel l) { return {Form::Level, 0, l}; }
  static SigmaSeverity max_of_marks(std::int32_t n) { return {Form::MaxOfMarks, n, SeverityLevel::Info}; }
  friend bool operator==(const SigmaSeverity&, const SigmaSeverity&) = default;
};
// The text forms: "max_of_marks_or_default(N)" anywhere, a level word, or a decimal number.
Expected<SigmaSeverity, std::string> parse_severity_text(std::string_view text);

// One indicator entry: its kind with optional modifiers, and the indicator.
struct IocInput {
  std::string key;
  std::string value;
};

// The level of a recommendation as written; high when absent.
enum class RecomLevelInput : std::uint8_t { High = 0, Medium = 1, Low = 2 };

enum class RecomInputKind : std::uint8_t {
  RemoveFile,
  RemoveProcessImage,
  TerminateProcess,
  RemoveRegkey,
  RemoveFileByProcess,
  TerminateProcessByEvent,
  RemoveFileByEvent,
  RemoveProcessImageByEvent,
};

struct RecomItemInput {
  RecomInputKind kind = RecomInputKind::RemoveFile;
  RecomLevelInput level = RecomLevelInput::High;
  std::optional<std::string> file, path, process, registry;  // those the kind's record has
};

struct MarkPropertiesInput {
  std::optional<std::string> set_description;
  std::optional<std::vector<std::string>> set_mitre;
  std::optional<std::vector<std::string>> add_mitre;
  std::optional<std::vector<IocInput>> add_iocs;
  std::optional<SigmaSeverity> set_severity;
  std::optional<std::string> set_reason;
  std::optional<std::string> set_families;
  std::optional<std::string> set_category;
  std::optional<std::string> set_ti_malware_id;
  std::optional<std::string> set_process;
  std::optional<std::vector<std::string>> add_filters;
};

// One search map: field keys (with modifiers) to their values, in document order.
struct SearchTermInput {
  std::vector<std::pair<std::string, std::vector<std::string>>> terms;
};

// A search identifier with its search maps, in the order written.
struct SearchIdentifierInput {
  std::string name;
  std::vector<SearchTermInput> maps;
};

// What detection blocks and mark-filter groups share.
struct BlockInput {
  std::string condition;
  std::optional<std::vector<std::string>> events;
  std::optional<std::string> category;
  std::vector<SearchIdentifierInput> identifiers;  // document order
};

struct DetectionInput : BlockInput {
  std::optional<MarkPropertiesInput> mark_properties;
  std::optional<std::vector<RecomItemInput>> recommendations;
};

struct LogSourceInput {
  std::optional<std::string> category;
  std::optional<std::vector<std::string>> events;
  std::string product;
};

struct SignatureSigmaInput {
  std::string title;
  std::optional<std::string> id;
  std::optional<std::vector<std::string>> _references;
  std::optional<std::string> _status;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> _description;
  std::optional<std::string> author;
  std::optional<std::string> date;
  std::optional<std::vector<std::string>> mitre;
  std::optional<std::vector<std::string>> families;
  std::optional<std::vector<std::string>> ti_malware_id;
  std::optional<std::vector<IocInput>> iocs;
  std::optional<std::string> modified;
  std::optional<SigmaSeverity> level;
  LogSourceInput logsource;
  std::optional<std::vector<std::string>> filters;
  // Name to values in insertion order; a name written again takes the later place.
  std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> globals;
  std::vector<DetectionInput> detection;
  std::optional<bool> is_displayed;

  // The emptiness checks run before conversion.
  Expected<void, SigmaError> verify() const;
};

// Reads a rule text: exactly one YAML document.
Expected<SignatureSigmaInput, YamlError> read_rule_document(std::string_view text);

}  // namespace zoral::sigma
