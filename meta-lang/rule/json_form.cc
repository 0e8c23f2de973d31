#include "meta-lang/rule/json_form.h"

namespace zoral::sigma {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json optional(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json severity(const SigmaSeverity& s) {
  static constexpr const char* kLevels[] = {"info", "low", "medium", "high", "critical"};
  switch (s.form) {
    case SigmaSeverity::Form::Number: return Json{{"number", s.number}};
    case SigmaSeverity::Form::Level: return Json{{"level", kLevels[static_cast<int>(s.level)]}};
    case SigmaSeverity::Form::MaxOfMarks: return Json{{"max_of_marks_or_default", s.number}};
  }
  return nullptr;
}

Json iocs(const std::vector<IocEntry>& entries) {
  Json out = Json::array();
  for (const IocEntry& e : entries) {
    out.push_back({{"kind", ioc_kind_name(e.kind)}, {"value", e.value}, {"is_field", e.is_field}});
  }
  return out;
}

Json search_item(const SearchKey& key, const SearchItem& item) {
  static constexpr const char* kKinds[] = {"InvokeUtils", "Regex", "StartsWith", "EndsWith", "Equals", "Contains"};
  Json out{{"field", key.field}, {"modifiers", key.modifiers}, {"kind", kKinds[static_cast<int>(item.kind.tag)]}};
  switch (item.kind.tag) {
    case SearchKind::Tag::InvokeUtils:
      out["names"] = item.kind.names;
      out["all"] = item.kind.all;
      break;
    case SearchKind::Tag::Regex: out["regex_set"] = item.kind.index; break;
    case SearchKind::Tag::Contains:
      out["list"] = item.kind.index;
      out["all"] = item.kind.all;
      break;
    default: out["list"] = item.kind.index; break;
  }
  out["case_sensitive"] = item.case_sensitive;
  out["negated"] = item.negated;
  out["global"] = item.global;
  return out;
}

Json group(const DetectionGroup& g) {
  Json events = Json::array();
  for (const EventRef& e : g.events) events.push_back({{"name", e.name}, {"family", family_text(e.family)}});
  Json identifiers = Json::array();
  for (const SearchIdentifier& id : g.identifiers) {
    Json maps = Json::array();
    for (const SearchMap& map : id.maps) {
      Json entries = Json::array();
      for (const auto& [key, item] : map) entries.push_back(search_item(key, item));
      maps.push_back(std::move(entries));
    }
    identifiers.push_back({{"name", id.name}, {"maps", std::move(maps)}});
  }
  const MarkProperties& mp = g.mark_properties;
  Json marks{{"iocs", iocs(mp.iocs)},
             {"set_description", optional(mp.set_description)},
             {"set_mitre", optional(mp.set_mitre)},
             {"add_mitre", optional(mp.add_mitre)},
             {"set_reason", optional(mp.set_reason)},
             {"set_families", optional(mp.set_families)},
             {"set_category", optional(mp.set_category)},
             {"set_ti_malware_id", optional(mp.set_ti_malware_id)},
             {"set_process", optional(mp.set_process)},
             {"set_severity", mp.set_severity ? severity(*mp.set_severity) : Json(nullptr)}};
  Json recommendations = Json::array();
  for (const RecomItem& r : g.recommendations) {
    recommendations.push_back({{"kind", recom_kind_name(r.kind)}, {"target", optional(r.target)}, {"level", r.level}});
  }
  return Json{{"condition", g.condition ? g.condition->debug() : std::string()},
              {"events", std::move(events)},
              {"filter_set", optional(g.filter_set)},
              {"identifiers", std::move(identifiers)},
              {"mark_properties", std::move(marks)},
              {"recommendations", std::move(recommendations)}};
}

Json definitions(const Definitions& d) {
  Json regex_sets = Json::array(), lists = Json::array();
  for (const RegexSetEntry& r : d.regex_sets) {
    regex_sets.push_back({{"texts", r.texts}, {"case_insensitive", r.case_insensitive}});
  }
  for (const ValueListEntry& l : d.lists) {
    Json type = nullptr;
    if (l.value_type) type = {{"namespace", optional(l.value_type->namespace_)}, {"type_name", l.value_type->type_name}};
    lists.push_back({{"values", l.values}, {"value_type", std::move(type)}});
  }
  return Json{{"regex_sets", std::move(regex_sets)}, {"lists", std::move(lists)}, {"filter_sets", d.filter_sets}};
}

}  // namespace

Json to_json(const SignatureSigma& rule) {
  Json groups = Json::array();
  for (const DetectionGroup& g : rule.detection_groups) groups.push_back(group(g));
  return Json{{"module_name", rule.module_name},
              {"struct_name", rule.struct_name},
              {"title", rule.title},
              {"author", rule.author},
              {"mitre", rule.mitre},
              {"families", rule.families},
              {"ti_malware_id", rule.ti_malware_id},
              {"iocs", iocs(rule.iocs)},
              {"detection_groups", std::move(groups)},
              {"definitions", definitions(rule.definitions)},
              {"id", optional(rule.id)},
              {"date", optional(rule.date)},
              {"modified", optional(rule.modified)},
              {"level", severity(rule.level)},
              {"platform", platform_text(rule.platform)},
              {"is_displayed", optional(rule.is_displayed)}};
}

}  // namespace zoral::sigma
