#include "meta-lang/rule/detection.h"
#include "meta-lang/rule/indicators.h"

#include <gtest/gtest.h>

#include "meta-lang/rule/test_mappers.h"
#include "meta-lang/rule/test_rules.h"

namespace zoral::sigma {
namespace {

using testing::convert;
using testing::error_of;

std::string events_of(const DetectionGroup& g) {
  std::string out;
  for (const EventRef& e : g.events) {
    out += (out.empty() ? "" : ",") + std::string(e.family == EventFamily::Internal ? "i:" : "p:") + e.name;
  }
  return out;
}

TEST(DetectionGroups, EventsFiltersAndTheirErrors) {
  struct Case {
    std::string_view logsource, rest, outcome;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"events: [a, b]", "detection: {condition: x, x: {f: v}}\n", "p:a,p:b"},
           {"", "detection: [{condition: x, x: {f: v}, events: a}, {condition: y, y: {f: v}, events: [b]}]\n",
            "p:a|p:b"},
           {"category: process_creation", "detection: {condition: x, x: {f: v}}\n", "p:process_exec"},
           {"category: ProcessCreation", "detection: {condition: x, x: {f: v}}\n", "p:process_exec"},
           {"", "detection: {condition: x, x: {f: v}, events: [a, b], category: file_rename}\n",
            "p:a,p:b,p:file_rename"},
           {"", "detection: {condition: x, x: {f: v}, events: [a, file_open], category: file_access}\n",
            "p:a,p:file_open"},
           {"", "detection: {condition: x, x: {f: v}, events: [file_write, file_open], category: file_event}\n",
            "p:file_open,p:file_link,p:file_write,p:file_read,p:file_close,p:file_delete,p:file_truncate,"
            "p:file_owner_changed,p:file_attributes_changed,p:file_create,p:file_rename"},
           {"", "detection: {condition: x, x: {f: v}, events: [internal.a, proto.a]}\n", "i:a,p:a"},
           {"events: [a]", "detection: {condition: x, x: {f: v}, events: [b]}\n",
            "error while building rule: events or category set in both root (logsource) and local sections for one "
            "of detection groups"},
           {"", "detection: {condition: x, x: {f: v}}\n",
            "error while building rule: no events or category set for one of detection groups"},
           {"category: process_creation", "detection: [{condition: 'A'}, {condition: 'B'}]\n",
            "error while building rule: setting events or category in root (logsource) section is not allowed with "
            "multiple detection groups"},
           {"category: nope", "detection: [{condition: 'A'}, {condition: 'B'}]\n",
            "error while building rule: unknown category: nope"},
           {"", "detection: {condition: x, x: {f: v}, events: [proto.a, a]}\n",
            "error while building rule: duplicate events in list are not allowed: a"},
           {"", "detection: {condition: x, x: {f: v}, events: [Internal.a, a]}\n",
            "p:Internal.a,p:a"},
           {"filters: [f1, f1]", "detection: {condition: 'A'}\n",
            "error while building rule: duplicate filters in list are not allowed: f1"},
           {"", "detection: {condition: 'Sel'}\n", "error while building rule: Invalid token at 0"},
           {"", "detection: {condition: x, x: {f|bogus: v}, events: [a]}\n",
            "error while building rule: unexpected modifier: 'bogus', for field: 'f'"},
       }) {
    // "filters" belongs to the rule, the others to the log source.
    std::string logsource(c.logsource), filters;
    if (logsource.starts_with("filters")) std::swap(logsource, filters);
    std::string text = "title: t\nlogsource: {product: linux" + (logsource.empty() ? "" : ", " + logsource) + "}\n" +
                       (filters.empty() ? "" : filters + "\n") + std::string(c.rest);
    testing::EngineMappers m;
    auto r = convert(text, m.mappers);
    std::string got;
    if (!r) {
      got = r.error().to_string();
    } else {
      for (const DetectionGroup& g : r->detection_groups) got += (got.empty() ? "" : "|") + events_of(g);
    }
    EXPECT_EQ(got, c.outcome) << text;
  }
  testing::EngineMappers m;
  auto internal = convert("title: t\nlogsource: {product: linux_internal}\ndetection: {condition: x, x: {}, events: [a, internal.a]}\n", m.mappers);
  EXPECT_EQ(error_of(internal), "error while building rule: duplicate events in list are not allowed: internal.a");
}

TEST(DetectionGroups, FilterSetsAndSearchMaps) {
  testing::EngineMappers m;
  auto r = convert(R"(title: t
logsource: {product: linux, events: [process_exec]}
filters: [f1, f2]
detection:
  condition: sel
  sel:
    CommandLine|contains: a
    ' Image|endswith ': b
    command_line|contains: c
  mark_properties: {add_filters: [f1, f3]}
)",
                   m.mappers);
  ASSERT_TRUE(r) << r.error().to_string();
  const DetectionGroup& g = r->detection_groups[0];
  ASSERT_EQ(r->definitions.filter_sets.size(), 1u);
  EXPECT_EQ(g.filter_set, 0u);
  EXPECT_EQ(r->definitions.filter_sets[0], (OrderedNames{"f2", "f1", "f3"}));
  const SearchMap& map = g.identifiers[0].maps[0];
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].first, (SearchKey{"image", {"endswith"}}));
  EXPECT_EQ(map[1].first, (SearchKey{"command_line", {"contains"}}));
  EXPECT_EQ(r->definitions.lists[map[1].second.kind.index].values, std::vector<std::string>{"c"});

  auto none = convert("title: t\nlogsource: {product: linux, events: [a]}\ndetection: {condition: x, x: {}}\n", m.mappers);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->detection_groups[0].filter_set);
  auto shared = convert(
      "title: t\nlogsource: {product: linux}\nfilters: [f]\ndetection: [{condition: x, x: {}, events: a}, "
      "{condition: y, y: {}, events: b}]\n",
      m.mappers);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->definitions.filter_sets.size(), 1u);
  EXPECT_EQ(shared->detection_groups[1].filter_set, 0u);
  auto dup = convert(
      "title: t\nlogsource: {product: linux, events: [a]}\ndetection: {condition: x, x: {}, mark_properties: "
      "{add_filters: [g, g]}}\n",
      m.mappers);
  EXPECT_EQ(error_of(dup), "error while building rule: duplicate filters in list are not allowed: g");
}

TEST(DetectionGroups, IndicatorsAndRecommendations) {
  struct Case {
    std::string_view key, outcome;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"path", "Path Image field"},
           {"ip_address|lit", "IpAddress Image lit"},
           {"IPAddress", "IpAddress Image field"},
           {"reg_key|field", "RegKey Image field"},
           {"regkey", "error while parsing enum: Matching variant not found"},
           {"sha256", "error while parsing enum: Matching variant not found"},
           {"md5|lit|x", "error while building rule: unexpected ioc modifiers: x"},
           {"md5|lit|x|y", "error while building rule: unexpected ioc modifiers: x"},
           {"md5|LIT", "error while building rule: unknown ioc modifier: LIT"},
           {"md5|", "error while building rule: unknown ioc modifier: "},
       }) {
    auto r = ioc_entry_try_from({std::string(c.key), "Image"});
    std::string got = r ? std::string(ioc_kind_name(r->kind)) + " " + r->value + " " + (r->is_field ? "field" : "lit")
                        : r.error().to_string();
    EXPECT_EQ(got, c.outcome) << c.key;
  }
  {
    testing::EngineMappers m;
    auto r = convert("title: t\nlogsource: {product: linux, events: [a]}\ndetection: {condition: x, x: {}}\n"
                     "iocs: [{path: Image}, {sha256: x}, {md5|LIT: y}]\n",
                     m.mappers);
    EXPECT_EQ(error_of(r), "error while parsing enum: Matching variant not found");
  }
  testing::EngineMappers m;
  auto r = convert(R"(title: t
logsource: {product: linux, events: [a]}
detection:
  condition: x
  x: {}
  recommendations:
    - remove_file: {}
    - remove_file: {path: /p, level: low}
    - remove_file_by_process: {process: P}
    - remove_process_image: {process: P, level: medium}
    - remove_file_by_event: {}
    - remove_process_image_by_event: {}
    - terminate_process_by_event: {}
    - remove_regkey: {registry: HKLM}
)",
                   m.mappers);
  ASSERT_TRUE(r) << r.error().to_string();
  std::vector<RecomItem> expected = {
      {RecomKind::RemoveFile, std::nullopt, 2},          {RecomKind::RemovePath, "/p", 0},
      {RecomKind::RemoveProcessImage, "P", 2},           {RecomKind::RemoveProcessImage, "P", 1},
      {RecomKind::RemoveProcessImageByEvent, std::nullopt, 2}, {RecomKind::RemoveProcessImageByEvent, std::nullopt, 2},
      {RecomKind::TerminateProcessByEvent, std::nullopt, 2}, {RecomKind::RemoveRegkey, "HKLM", 2},
  };
  EXPECT_EQ(r->detection_groups[0].recommendations, expected);
  auto both = convert(
      "title: t\nlogsource: {product: linux, events: [a]}\ndetection: {condition: x, x: {}, recommendations: "
      "[{remove_file: {file: f, path: p}}]}\n",
      m.mappers);
  EXPECT_EQ(error_of(both),
            "error while building rule: error for recommendation `rm_file`, only one of fields `file` and `path` is "
            "allowed");
}

}  // namespace
}  // namespace zoral::sigma
