#include "meta-lang/rule/model.h"

#include <algorithm>

#include "meta-lang/text/unicode_text.h"

namespace zoral::sigma {

std::string_view platform_text(PlatformType p) {
  switch (p) {
    case PlatformType::Windows: return "windows";
    case PlatformType::Linux: return "linux";
    case PlatformType::Macos: return "macos";
  }
  return "linux";
}

std::string_view family_text(EventFamily f) { return f == EventFamily::Internal ? "internal" : "protobuf"; }

SigmaResult<PlatformType> platform_from_str(std::string_view text) {
  std::string lowered = to_lower_text(text);
  std::string_view name = trim_white_space(lowered);
  if (name == "windows") return PlatformType::Windows;
  if (name == "linux") return PlatformType::Linux;
  if (name == "macos") return PlatformType::Macos;
  return SigmaError::from("unknown platform: " + std::string(text));
}

namespace {

constexpr std::pair<std::string_view, IocKind> kIocKinds[] = {
    {"Path", IocKind::Path},     {"Process", IocKind::Process},     {"Mutex", IocKind::Mutex},
    {"Md5", IocKind::Md5},       {"Sha1", IocKind::Sha1},           {"Domain", IocKind::Domain},
    {"IpAddress", IocKind::IpAddress}, {"RegKey", IocKind::RegKey},
};

}  // namespace

std::optional<IocKind> ioc_kind_from_str(std::string_view text) {
  for (const auto& [name, kind] : kIocKinds) {
    if (name == text) return kind;
  }
  return std::nullopt;
}

std::string_view ioc_kind_name(IocKind kind) { return kIocKinds[static_cast<std::size_t>(kind)].first; }

std::string_view recom_kind_name(RecomKind kind) {
  static constexpr std::string_view kNames[] = {"RemoveFile",         "RemovePath",
                                                "TerminateProcess",   "RemoveRegkey",
                                                "RemoveProcessImage", "TerminateProcessByEvent",
                                                "RemoveProcessImageByEvent"};
  return kNames[static_cast<std::size_t>(kind)];
}

void insert_search_entry(SearchMap& map, SearchKey key, SearchItem item) {
  std::erase_if(map, [&](const auto& entry) { return entry.first == key; });
  map.emplace_back(std::move(key), std::move(item));
}

void add_moving_to_end(OrderedNames& set, std::string name) {
  std::erase(set, name);
  set.push_back(std::move(name));
}

std::size_t Definitions::add_regex(std::vector<std::string> texts, bool case_insensitive) {
  for (std::size_t i = 0; i < regex_sets.size(); ++i) {
    if (regex_sets[i].texts == texts && regex_sets[i].case_insensitive == case_insensitive) return i;
  }
  regex_sets.push_back({std::move(texts), case_insensitive});
  return regex_sets.size() - 1;
}

std::size_t Definitions::add_list(std::vector<std::string> values) {
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (!lists[i].value_type && lists[i].values == values) return i;
  }
  lists.push_back({std::move(values), std::nullopt});
  return lists.size() - 1;
}

std::optional<std::size_t> Definitions::add_filter_set(OrderedNames set) {
  if (set.empty()) return std::nullopt;
  for (std::size_t i = 0; i < filter_sets.size(); ++i) {
    if (filter_sets[i] == set) return i;
  }
  filter_sets.push_back(std::move(set));
  return filter_sets.size() - 1;
}

void Definitions::update_list_types(const FieldMappers& mappers, PlatformType platform,
                                    const std::vector<EventRef>& events,
                                    const std::vector<SearchIdentifier>& identifiers) {
  if (events.empty()) return;
  for (const SearchIdentifier& id : identifiers) {
    for (const SearchMap& map : id.maps) {
      for (const auto& [key, item] : map) {
        if (item.kind.tag != SearchKind::Tag::Equals) continue;
        auto path = mappers.resolver.resolve_nested_field(mappers.tables, platform, events.front(), key.field);
        if (!path || path->empty() || item.kind.index >= lists.size()) continue;
        lists[item.kind.index].value_type = path->back().type;
      }
    }
  }
}

bool is_rule_name(std::string_view name) {
  bool word_started = false;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word_started = true;
    } else if (c == '_' && word_started) {
      word_started = false;
    } else {
      return false;
    }
  }
  return word_started;
}

}  // namespace zoral::sigma
