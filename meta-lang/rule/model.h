// model.h — the rule model: one converted Sigma rule, its detection groups with their
// search items, and the registries of regular-expression sets, value lists and filter
// sets the items refer to by index. Plain data, built once per rule by the conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meta-lang/condition/condition.h"
#include "meta-lang/document/rule_document.h"
#include "meta-lang/error/sigma_error.h"
#include "meta-lang/reflect/sigma_type.h"
#include "meta-lang/rule/field_mappers.h"

namespace zoral::sigma {

// The platform named by a log source's product.
SigmaResult<PlatformType> platform_from_str(std::string_view text);

enum class IocKind : std::uint8_t { Path, Process, Mutex, Md5, Sha1, Domain, IpAddress, RegKey };
std::optional<IocKind> ioc_kind_from_str(std::string_view text);
std::string_view ioc_kind_name(IocKind kind);

// One indicator to attach to a mark: a field whose content is the indicator, or the
// indicator itself.
struct IocEntry {
  std::string value;
  bool is_field = true;
  IocKind kind = IocKind::Path;
  friend bool operator==(const IocEntry&, const IocEntry&) = default;
};

enum class RecomKind : std::uint8_t {
  RemoveFile,
  RemovePath,
  TerminateProcess,
  RemoveRegkey,
  RemoveProcessImage,
  TerminateProcessByEvent,
  RemoveProcessImageByEvent,
};
std::string_view recom_kind_name(RecomKind kind);

struct RecomItem {
  RecomKind kind = RecomKind::RemoveFile;
  std::optional<std::string> target;
  std::uint8_t level = 2;  // 0 low, 1 medium, 2 high
  friend bool operator==(const RecomItem&, const RecomItem&) = default;
};

// The field name in snake case and the modifiers exactly as written.
struct SearchKey {
  std::string field;
  std::vector<std::string> modifiers;
  friend bool operator==(const SearchKey&, const SearchKey&) = default;
};

struct SearchKind {
  enum class Tag : std::uint8_t { InvokeUtils, Regex, StartsWith, EndsWith, Equals, Contains };
  Tag tag = Tag::Equals;
  bool all = false;                 // InvokeUtils, Contains
  std::vector<std::string> names;   // InvokeUtils: the values after global resolution
  std::size_t index = 0;            // Regex: regular-expression set; the others: value list
};

struct SearchItem {
  SearchKind kind;
  bool case_sensitive = false;
  bool negated = false;
  bool global = false;
};

// Entries in document order; a key written again replaces the item and moves to the end.
using SearchMap = std::vector<std::pair<SearchKey, SearchItem>>;
void insert_search_entry(SearchMap& map, SearchKey key, SearchItem item);

struct RegexSetEntry {
  std::vector<std::string> texts;
  bool case_insensitive = true;
};

struct ValueListEntry {
  std::vector<std::string> values;
  std::optional<SigmaTypeDecl> value_type;  // the type of the field compared with, once known
};

// An ordered set of names; adding a name again moves it to the end.
using OrderedNames = std::vector<std::string>;
void add_moving_to_end(OrderedNames& set, std::string name);

struct SearchIdentifier {
  std::string name;
  std::vector<SearchMap> maps;
};

class Definitions {
 public:
  std::vector<RegexSetEntry> regex_sets;
  std::vector<ValueListEntry> lists;
  std::vector<OrderedNames> filter_sets;

  // Each returns the index of an equal entry already there, or of the one it appends.
  std::size_t add_regex(std::vector<std::string> texts, bool case_insensitive);
  // A list whose type has been set is never reused.
  std::size_t add_list(std::vector<std::string> values);
  // An empty set is not stored.
  std::optional<std::size_t> add_filter_set(OrderedNames set);
  // Types the value lists that equality tests use from the first of the group's events;
  // a field that does not resolve leaves its list untyped.
  void update_list_types(const FieldMappers& mappers, PlatformType platform, const std::vector<EventRef>& events,
                         const std::vector<SearchIdentifier>& identifiers);
};

struct MarkProperties {
  std::vector<IocEntry> iocs;
  std::optional<std::string> set_description;
  std::optional<std::vector<std::string>> set_mitre;
  std::optional<std::vector<std::string>> add_mitre;
  std::optional<std::string> set_reason;
  std::optional<std::string> set_families;
  std::optional<std::string> set_category;
  std::optional<std::string> set_ti_malware_id;
  std::optional<std::string> set_process;
  std::optional<SigmaSeverity> set_severity;
};

struct DetectionGroup {
  std::optional<std::size_t> filter_set;
  std::vector<EventRef> events;
  MarkProperties mark_properties;
  std::vector<RecomItem> recommendations;
  ConditionNode condition;
  std::vector<SearchIdentifier> identifiers;  // document order
};

struct SignatureSigma {
  std::string module_name;
  std::string struct_name;
  std::string title;
  std::string author;
  std::vector<std::string> mitre;
  std::vector<std::string> families;
  std::vector<std::string> ti_malware_id;
  std::vector<IocEntry> iocs;
  std::vector<DetectionGroup> detection_groups;
  Definitions definitions;
  std::optional<std::string> id;
  std::optional<std::string> date;
  std::optional<std::string> modified;
  SigmaSeverity level;
  const FieldMappers* mappers = nullptr;
  PlatformType platform = PlatformType::Linux;
  std::optional<bool> is_displayed;

  // Converts a read rule document; `mappers` are the process-wide field mappers.
  static SigmaResult<SignatureSigma> try_from(SignatureSigmaInput input, const FieldMappers* mappers);
  // module_name becomes prefix + "_" + name; the name must be in snake case.
  SigmaResult<void> set_module_name_with_prefix(std::string_view prefix, std::string_view name);
  // Checks the mappers' tables, the conditions' identifiers and the reserved names.
  SigmaResult<void> validate() const;
};

// Words of lower-case ASCII letters and digits joined by single underscores.
bool is_rule_name(std::string_view name);

}  // namespace zoral::sigma
