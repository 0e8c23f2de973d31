#include <algorithm>
#include <map>

#include "meta-lang/rule/detection.h"
#include "meta-lang/rule/indicators.h"
#include "meta-lang/rule/model.h"
#include "meta-lang/text/case.h"
#include "meta-lang/text/unicode_text.h"

namespace zoral::sigma {
namespace {

bool digits(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "t1234" or "t1234.567", the letter in either case.
bool is_technique(std::string_view s) {
  if (s.empty() || (s[0] != 't' && s[0] != 'T')) return false;
  std::size_t dot = s.find('.');
  if (!digits(s.substr(1, dot == std::string_view::npos ? std::string_view::npos : dot - 1), 4)) return false;
  return dot == std::string_view::npos || digits(s.substr(dot + 1), 3);
}

std::string technique_id(std::string_view technique) {
  std::size_t dot = technique.find('.');
  std::string joined(technique.substr(0, dot));
  if (dot != std::string_view::npos) joined += "/" + std::string(technique.substr(dot + 1));
  return to_upper_text(joined);
}

OrderedNames mitre_techniques(const std::optional<std::vector<std::string>>& mitre,
                              const std::optional<std::vector<std::string>>& tags) {
  OrderedNames out;
  for (const std::string& entry : mitre.value_or(std::vector<std::string>{})) {
    add_moving_to_end(out, is_technique(entry) ? technique_id(entry) : entry);
  }
  for (const std::string& tag : tags.value_or(std::vector<std::string>{})) {
    std::string lowered = to_lower_text(tag.substr(0, std::min<std::size_t>(tag.size(), 7)));
    if (tag.size() > 7 && lowered == "attack." && is_technique(std::string_view(tag).substr(7))) {
      add_moving_to_end(out, technique_id(std::string_view(tag).substr(7)));
    }
  }
  return out;
}

template <class Table>
std::vector<typename Table::const_pointer> sorted(const Table& table) {
  std::vector<typename Table::const_pointer> out;
  for (const auto& entry : table) out.push_back(&entry);
  std::sort(out.begin(), out.end(), [](auto a, auto b) { return a->first < b->first; });
  return out;
}

SigmaResult<void> check_shortcuts(const FieldMappers& m, PlatformType platform, EventFamily family,
                                  const plugins::lin::ShortcutTable& table) {
  const std::string platform_name(platform_text(platform));
  const char* family_word = family == EventFamily::Internal ? "internal" : "proto";
  for (const auto* event : sorted(table)) {
    if (event->first == "all") continue;
    if (!m.resolver.event_exists(family, event->first)) {
      return SigmaError::from(platform_name + " shortcuts mapping file refers to " + family_word +
                              " event which doesn't exit: " + std::string(event->first));
    }
    for (const auto* shortcut : sorted(*event->second)) {
      std::string joined;
      for (std::string_view piece : shortcut->second) joined += (joined.empty() ? "" : ".") + std::string(piece);
      auto resolved = m.resolver.resolve_field_path(platform, {std::string(event->first), family}, split_text(joined, '.'));
      if (!resolved) {
        return SigmaError::from(platform_name + " shortcuts mapping file contains invalid shortcut '" +
                                std::string(shortcut->first) + "': " + resolved.error().to_string());
      }
    }
  }
  return {};
}

SigmaResult<void> check_categories(const FieldMappers& m, PlatformType platform, EventFamily family,
                                   const plugins::lin::CategoryTable& table) {
  const char* family_word = family == EventFamily::Internal ? "internal" : "proto";
  for (const auto* category : sorted(table)) {
    for (std::string_view event : category->second) {
      if (!m.resolver.event_exists(family, event)) {
        return SigmaError::from(std::string(platform_text(platform)) + " categories mapping file refers to " +
                                family_word + " event which doesn't exit: " + std::string(event));
      }
    }
  }
  return {};
}

constexpr PlatformType kPlatforms[] = {PlatformType::Windows, PlatformType::Linux, PlatformType::Macos};
constexpr EventFamily kFamilies[] = {EventFamily::Internal, EventFamily::Proto};

}  // namespace

SigmaResult<SignatureSigma> SignatureSigma::try_from(SignatureSigmaInput input, const FieldMappers* mappers) {
  if (auto verified = input.verify(); !verified) return std::move(verified).error();
  if (!mappers) return SigmaError::from("mappers are not bundled, internal error");
  SignatureSigma out;
  out.struct_name = to_upper_camel_case(input.title);
  out.module_name = to_snake_case(input.title);

  std::string_view product = input.logsource.product;
  std::size_t cut = product.find('_');
  auto platform = platform_from_str(product.substr(0, cut));
  if (!platform) return std::move(platform).error();
  EventFamily family = *platform == PlatformType::Windows ? EventFamily::Internal : EventFamily::Proto;
  if (cut != std::string_view::npos) {
    std::string_view rest = product.substr(cut + 1);
    std::string_view suffix = rest.substr(0, rest.find('_'));
    if (suffix == "proto") {
      family = EventFamily::Proto;
    } else if (suffix == "internal") {
      family = EventFamily::Internal;
    } else {
      return SigmaError::from("unknown platform suffix: _" + std::string(suffix));
    }
  }

  RuleGlobals globals = input.globals.value_or(RuleGlobals{});
  RuleScope scope{*mappers, globals, input.logsource.events, input.logsource.category, input.filters, *platform, family};
  auto groups = convert_detection_groups(scope, std::move(input.detection), out.definitions);
  if (!groups) return std::move(groups).error();
  out.detection_groups = std::move(groups).value();

  out.mitre = mitre_techniques(input.mitre, input.tags);
  for (IocInput& ioc : input.iocs.value_or(std::vector<IocInput>{})) {
    auto entry = ioc_entry_try_from(std::move(ioc));
    if (!entry) return std::move(entry).error();
    out.iocs.push_back(std::move(entry).value());
  }

  out.title = std::move(input.title);
  out.id = std::move(input.id);
  out.date = std::move(input.date);
  out.modified = std::move(input.modified);
  out.is_displayed = input.is_displayed;
  out.author = input.author.value_or("ZORAL Developers");
  out.families = input.families.value_or(std::vector<std::string>{});
  out.ti_malware_id = input.ti_malware_id.value_or(std::vector<std::string>{});
  out.level = input.level.value_or(SigmaSeverity::of_number(0));
  out.mappers = mappers;
  out.platform = *platform;

  for (const DetectionGroup& group : out.detection_groups) {
    out.definitions.update_list_types(*mappers, out.platform, group.events, group.identifiers);
  }
  return out;
}

SigmaResult<void> SignatureSigma::set_module_name_with_prefix(std::string_view prefix, std::string_view name) {
  if (!is_rule_name(name)) return SigmaError::message("module name must be in snake case: " + std::string(name));
  module_name = std::string(prefix) + "_" + std::string(name);
  struct_name = to_upper_camel_case(module_name);
  return {};
}

SigmaResult<void> SignatureSigma::validate() const {
  if (!mappers) return SigmaError::from("mappers are not bundled, internal error");
  const FieldMappers& m = *mappers;
  for (EventFamily family : kFamilies) {
    for (PlatformType platform : kPlatforms) {
      const auto& tables = m.of(platform);
      const auto& shortcuts = family == EventFamily::Internal ? tables.internal_shortcuts : tables.proto_shortcuts;
      if (!shortcuts) continue;
      if (auto ok = check_shortcuts(m, platform, family, *shortcuts); !ok) return ok;
    }
  }
  for (EventFamily family : kFamilies) {
    for (PlatformType platform : kPlatforms) {
      const auto& tables = m.of(platform);
      const auto& categories = family == EventFamily::Internal ? tables.internal_categories : tables.proto_categories;
      if (!categories) continue;
      if (auto ok = check_categories(m, platform, family, *categories); !ok) return ok;
    }
  }
  for (const DetectionGroup& group : detection_groups) {
    for (const std::string& name : DetectionCondition::identifiers(*group.condition)) {
      bool declared = std::any_of(group.identifiers.begin(), group.identifiers.end(),
                                  [&](const SearchIdentifier& id) { return id.name == name; });
      if (!declared) return SigmaError::from("(detection.condition) undeclared identifier: " + name);
    }
  }
  for (const DetectionGroup& group : detection_groups) {
    for (const SearchIdentifier& id : group.identifiers) {
      for (std::string_view reserved : {"sc_", "bools_", "cg_"}) {
        if (id.name.starts_with(reserved)) {
          return SigmaError::from(
              "(detection) term identifiers can't start with [\"sc_\", \"bools_\", \"cg_\"], these are reserved "
              "prefixes. error in term '" +
              id.name + "'");
        }
      }
      if (id.name == "them") {
        return SigmaError::from(
            "(detection) term identifiers can't equal to [\"them\"], these are reserved keywords. error in term '" +
            id.name + "'");
      }
    }
  }
  return {};
}

}  // namespace zoral::sigma
