// detection.h — detection blocks of a rule document converted into detection groups:
// each condition parsed, each search term made a search item, the events and filter set
// of each group settled, marks' properties and recommendations converted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "meta-lang/rule/search_item.h"

namespace zoral::sigma {

// The events a list and a log-source category name, in order; a name may carry the prefix
// "internal." or "proto.", the others take the default family.
SigmaResult<std::vector<EventRef>> build_event_list(const FieldMappers& mappers, PlatformType platform,
                                                    const std::optional<std::vector<std::string>>& events,
                                                    const std::optional<std::string>& category,
                                                    EventFamily default_family);
// The events of a log-source category, from the mappers' table of the family and platform.
SigmaResult<std::vector<std::string>> category_events(const FieldMappers& mappers, EventFamily family,
                                                      PlatformType platform, std::string_view category);
// The names in order; a name listed twice is refused.
SigmaResult<OrderedNames> build_filter_list(const std::optional<std::vector<std::string>>& names);

struct RuleScope {
  const FieldMappers& mappers;
  const RuleGlobals& globals;
  const std::optional<std::vector<std::string>>& events;    // the log source's
  const std::optional<std::string>& category;               // the log source's
  const std::optional<std::vector<std::string>>& filters;   // the rule's
  PlatformType platform;
  EventFamily default_family;
};

SigmaResult<std::vector<DetectionGroup>> convert_detection_groups(const RuleScope& scope,
                                                                  std::vector<DetectionInput> blocks,
                                                                  Definitions& definitions);

// The search identifiers of one block (detection block or mark-filter group).
SigmaResult<std::vector<SearchIdentifier>> convert_search_identifiers(std::vector<SearchIdentifierInput> inputs,
                                                                      Definitions& definitions,
                                                                      const FieldMappers& mappers,
                                                                      const RuleGlobals& globals,
                                                                      PlatformType platform);

}  // namespace zoral::sigma
