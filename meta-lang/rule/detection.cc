#include "meta-lang/rule/detection.h"

#include <algorithm>

#include "meta-lang/condition/condition_parser.h"
#include "meta-lang/rule/indicators.h"
#include "meta-lang/text/case.h"
#include "meta-lang/text/unicode_text.h"

namespace zoral::sigma {
namespace {

SigmaResult<MarkProperties> convert_mark_properties(std::optional<MarkPropertiesInput> input) {
  MarkProperties out;
  if (!input) return out;
  for (IocInput& ioc : input->add_iocs.value_or(std::vector<IocInput>{})) {
    auto entry = ioc_entry_try_from(std::move(ioc));
    if (!entry) return std::move(entry).error();
    out.iocs.push_back(std::move(entry).value());
  }
  out.set_description = std::move(input->set_description);
  out.set_mitre = std::move(input->set_mitre);
  out.add_mitre = std::move(input->add_mitre);
  out.set_reason = std::move(input->set_reason);
  out.set_families = std::move(input->set_families);
  out.set_category = std::move(input->set_category);
  out.set_ti_malware_id = std::move(input->set_ti_malware_id);
  out.set_process = std::move(input->set_process);
  out.set_severity = input->set_severity;
  return out;
}

}  // namespace

SigmaResult<std::vector<std::string>> category_events(const FieldMappers& mappers, EventFamily family,
                                                      PlatformType platform, std::string_view category) {
  const auto& platform_tables = mappers.of(platform);
  const auto& table = family == EventFamily::Internal ? platform_tables.internal_categories
                                                      : platform_tables.proto_categories;
  std::string key = to_snake_case(category);
  if (table) {
    if (auto it = table->find(std::string_view(key)); it != table->end()) {
      return std::vector<std::string>(it->second.begin(), it->second.end());
    }
  }
  return SigmaError::from("unknown category: " + std::string(category));
}

SigmaResult<std::vector<EventRef>> build_event_list(const FieldMappers& mappers, PlatformType platform,
                                                    const std::optional<std::vector<std::string>>& events,
                                                    const std::optional<std::string>& category,
                                                    EventFamily default_family) {
  std::vector<EventRef> out;
  for (const std::string& listed : events.value_or(std::vector<std::string>{})) {
    EventRef ref{listed, default_family};
    if (listed.starts_with("internal.")) {
      ref = {listed.substr(9), EventFamily::Internal};
    } else if (listed.starts_with("proto.")) {
      ref = {listed.substr(6), EventFamily::Proto};
    }
    if (std::find(out.begin(), out.end(), ref) != out.end()) {
      return SigmaError::from("duplicate events in list are not allowed: " + listed);
    }
    out.push_back(std::move(ref));
  }
  if (category) {
    auto names = category_events(mappers, default_family, platform, *category);
    if (!names) return std::move(names).error();
    for (std::string& name : *names) {
      EventRef ref{std::move(name), default_family};
      std::erase(out, ref);
      out.push_back(std::move(ref));
    }
  }
  return out;
}

SigmaResult<OrderedNames> build_filter_list(const std::optional<std::vector<std::string>>& names) {
  OrderedNames out;
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    if (std::find(out.begin(), out.end(), name) != out.end()) {
      return SigmaError::from("duplicate filters in list are not allowed: " + name);
    }
    out.push_back(name);
  }
  return out;
}

SigmaResult<std::vector<SearchIdentifier>> convert_search_identifiers(std::vector<SearchIdentifierInput> inputs,
                                                                      Definitions& definitions,
                                                                      const FieldMappers& mappers,
                                                                      const RuleGlobals& globals,
                                                                      PlatformType platform) {
  std::vector<SearchIdentifier> out;
  for (SearchIdentifierInput& input : inputs) {
    SearchIdentifier id{std::move(input.name), {}};
    for (SearchTermInput& term_map : input.maps) {
      SearchMap map;
      for (auto& [key, values] : term_map.terms) {
        std::vector<std::string> pieces = split_text(trim_white_space(key), '|');
        auto item = build_search_item(pieces, std::move(values), definitions, mappers, globals, platform);
        if (!item) return std::move(item).error();
        SearchKey search_key{to_snake_case(pieces[0]), std::vector<std::string>(pieces.begin() + 1, pieces.end())};
        insert_search_entry(map, std::move(search_key), std::move(item).value());
      }
      id.maps.push_back(std::move(map));
    }
    out.push_back(std::move(id));
  }
  return out;
}

SigmaResult<std::vector<DetectionGroup>> convert_detection_groups(const RuleScope& scope,
                                                                  std::vector<DetectionInput> blocks,
                                                                  Definitions& definitions) {
  auto root_events =
      build_event_list(scope.mappers, scope.platform, scope.events, scope.category, scope.default_family);
  if (!root_events) return std::move(root_events).error();
  if (blocks.size() >= 2 && !root_events->empty()) {
    return SigmaError::from(
        "setting events or category in root (logsource) section is not allowed with multiple detection groups");
  }
  auto rule_filters = build_filter_list(scope.filters);
  if (!rule_filters) return std::move(rule_filters).error();

  std::vector<DetectionGroup> groups;
  for (DetectionInput& block : blocks) {
    DetectionGroup group;
    auto condition = parse_condition(block.condition);
    if (!condition) return SigmaError::from(condition.error().to_string());
    group.condition = std::move(condition).value();

    auto identifiers = convert_search_identifiers(std::move(block.identifiers), definitions, scope.mappers,
                                                  scope.globals, scope.platform);
    if (!identifiers) return std::move(identifiers).error();
    group.identifiers = std::move(identifiers).value();

    auto own_events =
        build_event_list(scope.mappers, scope.platform, block.events, block.category, scope.default_family);
    if (!own_events) return std::move(own_events).error();
    if (!root_events->empty() && !own_events->empty()) {
      return SigmaError::from(
          "events or category set in both root (logsource) and local sections for one of detection groups");
    }
    if (root_events->empty() && own_events->empty()) {
      return SigmaError::from("no events or category set for one of detection groups");
    }
    group.events = own_events->empty() ? *root_events : std::move(own_events).value();

    std::optional<std::vector<std::string>> add_filters;
    if (block.mark_properties) add_filters = block.mark_properties->add_filters;
    auto own_filters = build_filter_list(add_filters);
    if (!own_filters) return std::move(own_filters).error();
    OrderedNames merged = *rule_filters;
    for (std::string& name : *own_filters) add_moving_to_end(merged, std::move(name));
    group.filter_set = definitions.add_filter_set(std::move(merged));

    auto marks = convert_mark_properties(std::move(block.mark_properties));
    if (!marks) return std::move(marks).error();
    group.mark_properties = std::move(marks).value();

    for (RecomItemInput& input : block.recommendations.value_or(std::vector<RecomItemInput>{})) {
      auto item = recom_item_try_from(std::move(input));
      if (!item) return std::move(item).error();
      group.recommendations.push_back(std::move(item).value());
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace zoral::sigma
