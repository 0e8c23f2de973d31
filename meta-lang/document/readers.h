// readers.h — the readers of the rule language's records that rule documents and
// mark-filter documents share. Internal to this library: they throw yaml::Failure.
#pragma once

#include <string_view>

#include "meta-lang/document/rule_document.h"
#include "meta-lang/document/yaml_reader.h"

namespace zoral::sigma::readers {

// A detection block, or a mark-filter group when `out_rule` is null: `condition`, `events`,
// `category` and (for rules) `mark_properties` and `recommendations`; every other key a
// search identifier.
void read_block(yaml::Reader& r, std::string_view expectation, BlockInput& out, DetectionInput* out_rule);

// One record or a list of them ("detection", "filter").
template <class Block>
std::vector<Block> read_blocks(yaml::Reader& r, std::string_view expectation, bool rule_blocks);

SigmaSeverity severity_from_tree(yaml::Reader& r, const yaml::Node& n);
// A severity read in tree mode; null is absent.
std::optional<SigmaSeverity> read_severity(yaml::Reader& r);

// An indicator entry read straight from the document (texts) or from a value tree (strings).
IocInput read_direct_ioc(yaml::Reader& r);
IocInput ioc_from_tree(yaml::Reader& r, const yaml::Node& n);

RecomItemInput recom_from_tree(yaml::Reader& r, const yaml::Node& item);

inline constexpr std::string_view kIocExpectation = "single-value mapping, e.g. `Path: PathShortcut`";

}  // namespace zoral::sigma::readers
