#include <unordered_set>

#include "core/serde/error.h"
#include "meta-lang/document/mark_filter_document.h"
#include "meta-lang/document/readers.h"

namespace zoral::sigma::readers {
namespace {

using yaml::EventKind;
using yaml::Kind;
using yaml::Node;
using yaml::PathScope;
using yaml::Reader;

bool next_is_null(Reader& r) {
  if (!yaml::is_null(r, r.peek())) return false;
  r.next();
  return true;
}

SearchTermInput search_map(Reader& r, const Node& map) {
  SearchTermInput out;
  for (const auto& [key, value] : map.entries) {
    if (!key.is_string()) r.invalid_type(key, "field identifier", key.mark);
    PathScope scope(r, key.text);
    out.terms.emplace_back(key.text, yaml::tree_string_list(r, value));
  }
  return out;
}

SearchIdentifierInput search_identifier(Reader& r, std::string name, const Node& value) {
  SearchIdentifierInput out{std::move(name), {}};
  constexpr std::string_view kExpected = "struct SearchTermInput";
  if (value.kind == Kind::Null) {
    out.maps.emplace_back();
  } else if (value.kind == Kind::Map) {
    out.maps.push_back(search_map(r, value));
  } else if (value.kind == Kind::Seq) {
    for (std::size_t i = 0; i < value.items.size(); ++i) {
      PathScope scope(r, yaml::index_segment(i));
      const Node& item = value.items[i];
      if (item.kind == Kind::Null) {
        out.maps.emplace_back();
      } else if (item.kind == Kind::Map) {
        out.maps.push_back(search_map(r, item));
      } else {
        r.invalid_type(item, kExpected, item.mark);
      }
    }
  } else {
    r.invalid_type(value, kExpected, value.mark);
  }
  return out;
}

std::optional<std::string> optional_string(Reader& r, const Node& n) {
  if (n.kind == Kind::Null) return std::nullopt;
  return yaml::tree_string(r, n);
}

std::optional<std::vector<std::string>> optional_list(Reader& r, const Node& n) {
  if (n.kind == Kind::Null) return std::nullopt;
  return yaml::tree_string_list(r, n);
}

MarkPropertiesInput mark_properties(Reader& r, const Node& map) {
  if (map.kind != Kind::Map) r.invalid_type(map, "struct MarkPropertiesInput", map.mark);
  MarkPropertiesInput out;
  for (const auto& [key, value] : map.entries) {
    if (!key.is_string()) r.invalid_type(key, "field identifier", key.mark);
    PathScope scope(r, key.text);
    const std::string& k = key.text;
    if (k == "set_description") out.set_description = optional_string(r, value);
    else if (k == "set_mitre") out.set_mitre = optional_list(r, value);
    else if (k == "add_mitre") out.add_mitre = optional_list(r, value);
    else if (k == "set_reason") out.set_reason = optional_string(r, value);
    else if (k == "set_families") out.set_families = optional_string(r, value);
    else if (k == "set_category") out.set_category = optional_string(r, value);
    else if (k == "set_ti_malware_id") out.set_ti_malware_id = optional_string(r, value);
    else if (k == "set_process") out.set_process = optional_string(r, value);
    else if (k == "add_filters") out.add_filters = optional_list(r, value);
    else if (k == "set_severity") {
      if (value.kind != Kind::Null) out.set_severity = severity_from_tree(r, value);
    } else if (k == "add_iocs" && value.kind != Kind::Null) {
      if (value.kind != Kind::Seq) r.invalid_type(value, "a sequence", value.mark);
      out.add_iocs.emplace();
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        PathScope item_scope(r, yaml::index_segment(i));
        out.add_iocs->push_back(ioc_from_tree(r, value.items[i]));
      }
    }
  }
  return out;
}

std::vector<RecomItemInput> recommendations(Reader& r) {
  Node found = yaml::peek_node(r);
  if (found.kind != Kind::Seq) r.invalid_type(found, "a sequence", found.mark);
  std::vector<RecomItemInput> out;
  r.next();
  for (std::size_t i = 0; r.peek().kind != EventKind::SequenceEnd; ++i) {
    PathScope scope(r, yaml::index_segment(i));
    Node item = r.read_tree("any value");
    out.push_back(recom_from_tree(r, item));
  }
  r.next();
  return out;
}

}  // namespace

void read_block(Reader& r, std::string_view expectation, BlockInput& out, DetectionInput* out_rule) {
  Node start = yaml::peek_node(r);
  const yaml::Mark at = start.mark;
  if (start.kind == Kind::Null) {  // in tree mode a null is a block without keys
    r.next();
    r.fail(serde::text::missing_field("condition"), at);
  }
  if (start.kind != Kind::Map) r.invalid_type(start, expectation, at);
  r.next();
  std::unordered_set<std::string> seen;
  std::vector<std::pair<Node, Node>> identifiers;
  bool have_condition = false;
  while (r.peek().kind != EventKind::MappingEnd) {
    Node key = r.read_tree();
    if (!key.is_string()) r.invalid_type(key, "field identifier", key.mark);
    const std::string& k = key.text;
    bool listed = k == "condition" || k == "events" || k == "category" ||
                  (out_rule && (k == "mark_properties" || k == "recommendations"));
    if (!seen.insert(k).second) {
      r.fail(listed ? serde::text::duplicate_field(k) : "duplicate entry with key \"" + k + "\"", at);
    }
    PathScope scope(r, k);
    if (k == "condition") {
      Node v = r.read_tree();
      out.condition = yaml::tree_string(r, v);
      have_condition = true;
    } else if (k == "events") {
      out.events = yaml::read_string_list(r, true);
    } else if (k == "category") {
      Node v = r.read_tree();
      out.category = optional_string(r, v);
    } else if (listed && k == "mark_properties") {
      Node v = r.read_tree();
      if (v.kind != Kind::Null) out_rule->mark_properties = mark_properties(r, v);
    } else if (listed && k == "recommendations") {
      if (!next_is_null(r)) out_rule->recommendations = recommendations(r);
    } else {
      Node value = r.read_tree();
      identifiers.emplace_back(std::move(key), std::move(value));
    }
  }
  r.next();
  if (!have_condition) r.fail(serde::text::missing_field("condition"), at);
  for (auto& [key, value] : identifiers) {
    PathScope scope(r, key.text);
    out.identifiers.push_back(search_identifier(r, key.text, value));
  }
}

template <class Block>
std::vector<Block> read_blocks(Reader& r, std::string_view expectation, bool rule_blocks) {
  auto one = [&](std::vector<Block>& out) {
    Block b;
    DetectionInput* rule = nullptr;
    if constexpr (std::is_same_v<Block, DetectionInput>) rule = rule_blocks ? &b : nullptr;
    read_block(r, expectation, b, rule);
    out.push_back(std::move(b));
  };
  std::vector<Block> out;
  Node start = yaml::peek_node(r);
  if (start.kind == Kind::Seq) {
    r.next();
    for (std::size_t i = 0; r.peek().kind != EventKind::SequenceEnd; ++i) {
      PathScope scope(r, yaml::index_segment(i));
      Node item = yaml::peek_node(r);
      if (item.kind != Kind::Map && item.kind != Kind::Null) r.invalid_type(item, expectation, item.mark);
      one(out);
    }
    r.next();
  } else if (start.kind == Kind::Map || start.kind == Kind::Null) {
    one(out);
  } else {
    r.invalid_type(start, expectation, start.mark);
  }
  return out;
}

template std::vector<DetectionInput> read_blocks<DetectionInput>(Reader&, std::string_view, bool);
template std::vector<FilteringBlockInput> read_blocks<FilteringBlockInput>(Reader&, std::string_view, bool);

IocInput read_direct_ioc(Reader& r) {
  const yaml::Event& start = r.peek();
  const yaml::Mark at = start.mark;
  if (start.kind == EventKind::Scalar && yaml::is_null(r, start)) {
    r.next();
    r.fail("expected non-empty input", at);
  }
  if (start.kind != EventKind::MappingStart) r.invalid_type(yaml::peek_node(r), kIocExpectation, at);
  r.next();
  if (r.peek().kind == EventKind::MappingEnd) r.fail("expected non-empty input", at);
  auto entry = [&]() {
    const yaml::Event& k = r.peek();
    if (k.kind != EventKind::Scalar) r.invalid_type(yaml::peek_node(r), "a string", k.mark);
    std::string key = r.next().value;
    PathScope scope(r, key);
    std::string value = *yaml::read_text(r, false);
    return IocInput{std::move(key), std::move(value)};
  };
  IocInput out = entry();
  if (r.peek().kind != EventKind::MappingEnd) {
    entry();
    r.fail("got more than one key-value entry", at);
  }
  r.next();
  return out;
}

IocInput ioc_from_tree(Reader& r, const Node& n) {
  if (n.kind == Kind::Null) r.fail("expected non-empty input", n.mark);
  if (n.kind != Kind::Map) r.invalid_type(n, kIocExpectation, n.mark);
  if (n.entries.empty()) r.fail("expected non-empty input", n.mark);
  auto entry = [&](const std::pair<Node, Node>& e) {
    if (!e.first.is_string()) r.invalid_type(e.first, "a string", e.first.mark);
    PathScope scope(r, e.first.text);
    return IocInput{e.first.text, yaml::tree_string(r, e.second)};
  };
  IocInput out = entry(n.entries[0]);
  if (n.entries.size() > 1) {
    entry(n.entries[1]);
    r.fail("got more than one key-value entry", n.mark);
  }
  return out;
}

}  // namespace zoral::sigma::readers
