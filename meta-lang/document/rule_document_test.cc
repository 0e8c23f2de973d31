#include "meta-lang/document/rule_document.h"

#include <gtest/gtest.h>

namespace zoral::sigma {
namespace {

constexpr std::string_view kHead = "title: t\nlogsource:\n  product: linux\n";

// A rule whose detection is `detection`, written from column 0 of its own lines.
Expected<SignatureSigmaInput, YamlError> with_detection(std::string_view detection) {
  return read_rule_document(std::string(kHead) + "detection:\n" + std::string(detection));
}

std::string outcome(const Expected<SignatureSigmaInput, YamlError>& r) {
  return r ? std::string("<read>") : r.error().message;
}

TEST(RuleDocument, ReadsEveryKey) {
  auto r = read_rule_document(R"(title: Suspicious shell
id: 6f0c
_references: [https://example.invalid/a]
_status: test
tags: [attack.t1059, attack.execution]
_description: a shell from a web server
author: someone
date: 2024/01/02
mitre: T1059.004
families: [webshell]
ti_malware_id: [m1]
iocs:
  - path: Image
  - ip_address|lit: 192.0.2.7
modified: 2024/02/03
level: max_of_marks_or_default(40)
logsource:
  product: linux
  category: process_creation
filters: [f1]
globals:
  shells: [/bin/sh, /bin/bash]
  shells: [/bin/zsh]
detection:
  sel_image:
    Image|endswith: [/sh, /bash]
  sel_parent:
    - ParentImage: /usr/sbin/nginx
    - ParentImage: /usr/sbin/apache2
  filter:
  condition: all of sel_* and not filter
  mark_properties:
    set_description: shell
    add_iocs: [{sha1: Hash}]
    set_severity: high
    add_filters: f2
  recommendations:
    - terminate_process: {process: Parent}
    - remove_file: [low, /tmp/x, ~]
is_displayed: false
)");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->title, "Suspicious shell");
  EXPECT_EQ(*r->id, "6f0c");
  EXPECT_EQ(r->_references->size(), 1u);
  EXPECT_EQ(*r->mitre, std::vector<std::string>{"T1059.004"});
  ASSERT_EQ(r->iocs->size(), 2u);
  EXPECT_EQ((*r->iocs)[1].key, "ip_address|lit");
  EXPECT_EQ((*r->iocs)[1].value, "192.0.2.7");
  EXPECT_EQ(*r->level, SigmaSeverity::max_of_marks(40));
  EXPECT_EQ(r->logsource.product, "linux");
  EXPECT_EQ(*r->logsource.category, "process_creation");
  ASSERT_EQ(r->globals->size(), 1u);
  EXPECT_EQ((*r->globals)[0].second, std::vector<std::string>{"/bin/zsh"});
  ASSERT_EQ(r->detection.size(), 1u);
  const DetectionInput& d = r->detection[0];
  EXPECT_EQ(d.condition, "all of sel_* and not filter");
  ASSERT_EQ(d.identifiers.size(), 3u);
  EXPECT_EQ(d.identifiers[0].name, "sel_image");
  EXPECT_EQ(d.identifiers[0].maps[0].terms[0].first, "Image|endswith");
  EXPECT_EQ(d.identifiers[0].maps[0].terms[0].second, (std::vector<std::string>{"/sh", "/bash"}));
  EXPECT_EQ(d.identifiers[1].maps.size(), 2u);
  EXPECT_EQ(d.identifiers[2].name, "filter");
  EXPECT_EQ(d.identifiers[2].maps.size(), 1u);
  EXPECT_TRUE(d.identifiers[2].maps[0].terms.empty());
  EXPECT_EQ(*d.mark_properties->set_description, "shell");
  EXPECT_EQ((*d.mark_properties->add_iocs)[0].key, "sha1");
  EXPECT_EQ(*d.mark_properties->set_severity, SigmaSeverity::of_level(SeverityLevel::High));
  EXPECT_EQ(*d.mark_properties->add_filters, std::vector<std::string>{"f2"});
  ASSERT_EQ(d.recommendations->size(), 2u);
  EXPECT_EQ((*d.recommendations)[0].kind, RecomInputKind::TerminateProcess);
  EXPECT_EQ(*(*d.recommendations)[0].process, "Parent");
  EXPECT_EQ((*d.recommendations)[1].level, RecomLevelInput::Low);
  EXPECT_EQ(*(*d.recommendations)[1].file, "/tmp/x");
  EXPECT_FALSE((*d.recommendations)[1].path);
  EXPECT_EQ(r->is_displayed, false);
}

TEST(RuleDocument, DetectionBlocks) {
  struct Case {
    std::string_view detection, outcome;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"  condition: sel\n  sel: {a: b}\n", "<read>"},
           {"  - condition: a\n  - condition: b\n", "<read>"},
           {"  sel: {a: b}\n", "detection: missing field `condition` at line 5 column 3"},
           {"  - condition: a\n  -\n", "detection[1]: missing field `condition` at line 6 column 4"},
           {"  condition: true\n",
            "detection.condition: invalid type: boolean `true`, expected a string at line 5 column 14"},
           {"  condition: [a]\n", "detection.condition: invalid type: sequence, expected a string at line 5 column 14"},
           {"  condition: ~\n", "detection.condition: invalid type: unit value, expected a string at line 5 column 14"},
           {"  condition: a\n  condition: b\n", "detection: duplicate field `condition` at line 5 column 3"},
           {"  condition: a\n  sel: {x: 1}\n  sel: {x: 2}\n",
            "detection: duplicate entry with key \"sel\" at line 5 column 3"},
           {"  condition: a\n  sel: word\n",
            "detection.sel: invalid type: string \"word\", expected struct SearchTermInput at line 6 column 8"},
           {"  condition: a\n  sel: [[x]]\n",
            "detection.sel[0]: invalid type: sequence, expected struct SearchTermInput at line 6 column 9"},
           {"  condition: a\n  sel: {x: ~}\n",
            "detection.sel.x: invalid type: unit value, expected a string at line 6 column 12"},
           {"  condition: a\n  1: {x: y}\n",
            "detection: invalid type: integer `1`, expected field identifier at line 6 column 3"},
           {"  condition: a\n  sel: {1: y}\n",
            "detection.sel: invalid type: integer `1`, expected field identifier at line 6 column 9"},
           {"  sel: word\n", "detection: missing field `condition` at line 5 column 3"},
           {"  word\n", "detection: invalid type: string \"word\", expected struct DetectionInput at line 5 column 3"},
           {"  - word\n",
            "detection[0]: invalid type: string \"word\", expected struct DetectionInput at line 5 column 5"},
           {"  condition: a\n  events: ~\n  category: ~\n  mark_properties: ~\n  recommendations: ~\n", "<read>"},
           {"  condition: a\n  category: 5\n",
            "detection.category: invalid type: integer `5`, expected a string at line 6 column 13"},
           {"  condition: a\n  mark_properties: [x]\n",
            "detection.mark_properties: invalid type: sequence, expected struct MarkPropertiesInput at line 6 column 20"},
           {"  condition: a\n  mark_properties: {set_families: [a]}\n",
            "detection.mark_properties.set_families: invalid type: sequence, expected a string at line 6 column 35"},
           {"  condition: a\n  mark_properties: {other: 1, set_mitre: ~}\n", "<read>"},
           {"  condition: a\n  mark_properties: {add_iocs: x}\n",
            "detection.mark_properties.add_iocs: invalid type: string \"x\", expected a sequence at line 6 column 31"},
           {"  condition: a\n  mark_properties: {add_iocs: [{}]}\n",
            "detection.mark_properties.add_iocs[0]: expected non-empty input at line 6 column 32"},
           {"  condition: a\n  mark_properties: {add_iocs: [{a: b, c: d}]}\n",
            "detection.mark_properties.add_iocs[0]: got more than one key-value entry at line 6 column 32"},
           {"  condition: a\n  mark_properties: {add_iocs: [{a: true}]}\n",
            "detection.mark_properties.add_iocs[0].a: invalid type: boolean `true`, expected a string at line 6 column 36"},
           {"  condition: a\n  recommendations: x\n",
            "detection.recommendations: invalid type: string \"x\", expected a sequence at line 6 column 20"},
           {"  condition: a\n  mark_properties: {set_severity: 1.5}\n",
            "detection.mark_properties.set_severity: severity expected number or string, got: Number(1.5) at line 6 "
            "column 35"},
       }) {
    EXPECT_EQ(outcome(with_detection(c.detection)), c.outcome) << c.detection;
  }
}

TEST(RuleDocument, Severity) {
  struct Case {
    std::string_view level, outcome;
    SigmaSeverity severity;
  };
  using S = SigmaSeverity;
  for (const Case& c : std::initializer_list<Case>{
           {"high", "", S::of_level(SeverityLevel::High)},
           {"informational", "", S::of_level(SeverityLevel::Info)},
           {"info", "", S::of_level(SeverityLevel::Info)},
           {"critical", "", S::of_level(SeverityLevel::Critical)},
           {"70", "", S::of_number(70)},
           {"'70'", "", S::of_number(70)},
           {"'+7'", "", S::of_number(7)},
           {"-3", "", S::of_number(-3)},
           {"max_of_marks_or_default(40)", "", S::max_of_marks(40)},
           {"x max_of_marks_or_default(40) y", "", S::max_of_marks(40)},
           {"'(1) max_of_marks_or_default(40)'", "", S::max_of_marks(1)},
           {"High", "level: unsupported severity value: High at line 5 column 8", {}},
           {"3000000000", "level: unsupported severity value: 3000000000 at line 5 column 8", {}},
           {"max_of_marks_or_default()", "level: unsupported severity value: max_of_marks_or_default() at line 5 column 8", {}},
           {"'a) max_of_marks_or_default(4)'",
            "level: unsupported severity value: a) max_of_marks_or_default(4) at line 5 column 8", {}},
           {"max_of_marks_or_default(99999999999)",
            "level: unsupported severity value: max_of_marks_or_default(99999999999) at line 5 column 8", {}},
           {"1.5", "level: severity expected number or string, got: Number(1.5) at line 5 column 8", {}},
           {"true", "level: severity expected number or string, got: Bool(true) at line 5 column 8", {}},
           {"[1]", "level: severity expected number or string, got: Sequence at line 5 column 8", {}},
       }) {
    auto r = read_rule_document(std::string(kHead) + "detection: {condition: a}\nlevel: " + std::string(c.level) + "\n");
    if (c.outcome.empty()) {
      ASSERT_TRUE(r) << c.level << ": " << r.error().message;
      EXPECT_EQ(*r->level, c.severity) << c.level;
    } else {
      EXPECT_EQ(outcome(r), c.outcome) << c.level;
    }
  }
  auto absent = read_rule_document(std::string(kHead) + "detection: {condition: a}\nlevel: ~\n");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->level);
}

TEST(RuleDocument, Recommendations) {
  struct Case {
    std::string_view item;
    std::string_view outcome;  // kind:level:target, or the error
  };
  constexpr std::string_view kNoMatch = "data did not match any variant of untagged enum RecomItemInput";
  for (const Case& c : std::initializer_list<Case>{
           {"{terminate_process: {process: p}}", "2:0:p"},
           {"{terminate_process_by_event: {}}", "5:0:"},
           {"{terminate_process_by_event: []}", "5:0:"},
           {"{remove_file_by_event: [medium]}", "6:1:"},
           {"{remove_file: {file: f, extra: 1}}", "0:0:f"},
           {"{remove_file: 5, terminate_process: {process: p}}", "2:0:p"},
           {"{remove_file: {file: f}, terminate_process: {process: p}}", "0:0:f"},
           {"{remove_file: [low, /tmp/x, ~]}", "0:2:/tmp/x"},
           {"{remove_file: {file: f, path: p}}", "0:0:f"},
           {"{remove_regkey: {level: {medium: ~}, registry: HKLM}}", "3:1:HKLM"},
           {"{remove_regkey: {level: {2: ~}}}", "3:2:"},
           {"{remove_file: {0: low, 1: f}}", "0:2:f"},
           {"{0: {process: p}}", "0:0:"},
           {"{remove_file_by_process: {process: p}, 7: x}", "4:0:p"},
           {"terminate_process_by_event:", kNoMatch},
           {"{remove_file: {file: 123}}", kNoMatch},
           {"{remove_process_image: {process: 42}}", kNoMatch},
           {"{remove_file: [low]}", kNoMatch},
           {"{something_else: {}}", kNoMatch},
           {"{remove_file: {level: Medium}}", kNoMatch},
           {"{remove_file: {level: HIGH}}", kNoMatch},
           {"{remove_file: {level: 1}}", kNoMatch},
           {"{remove_file: {level: ~}}", kNoMatch},
           {"{remove_file: {level: low, 0: high}}", kNoMatch},
           {"{remove_file: {}, true: x}", kNoMatch},
           {"remove_file", kNoMatch},
           {"!tagged {remove_file: {}}", "untagged and internally tagged enums do not support enum input"},
       }) {
    auto r = with_detection("  condition: a\n  recommendations:\n    - " + std::string(c.item) + "\n");
    std::string got;
    if (!r) {
      std::string m = r.error().message;
      got = m.substr(m.find(": ") + 2);
      got = got.substr(0, got.find(" at line"));
    } else {
      const RecomItemInput& item = (*r->detection[0].recommendations)[0];
      const std::optional<std::string>& target = item.file ? item.file : item.path ? item.path : item.process ? item.process : item.registry;
      got = std::to_string(static_cast<int>(item.kind)) + ":" + std::to_string(static_cast<int>(item.level)) + ":" +
            target.value_or("");
    }
    EXPECT_EQ(got, c.outcome) << c.item;
  }
  auto big = with_detection("  condition: a\n  recommendations:\n    - {remove_file: {file: 18446744073709551616}}\n");
  EXPECT_EQ(outcome(big),
            "detection.recommendations[0].remove_file.file: invalid type: integer `18446744073709551616` as u128, "
            "expected any value at line 7 column 28");
}

TEST(RuleDocument, RuleIndicators) {
  struct Case {
    std::string_view iocs, outcome;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"[{path: Image}]", "<read>"},
           {"[{a: b}, {}]", "iocs[1]: expected non-empty input at line 5 column 16"},
           {"\n  - a: b\n  -\n", "iocs[1]: expected non-empty input at line 7 column 4"},
           {"[{a: b, c: d}]", "iocs[0]: got more than one key-value entry at line 5 column 8"},
           {"[{a: b, c: [d]}]", "iocs[0].c: invalid type: sequence, expected a string at line 5 column 18"},
           {"[{a: b}, x]",
            "iocs[1]: invalid type: string \"x\", expected single-value mapping, e.g. `Path: PathShortcut` at line 5 "
            "column 16"},
           {"[{[a]: b}]", "iocs[0]: invalid type: sequence, expected a string at line 5 column 9"},
       }) {
    EXPECT_EQ(outcome(read_rule_document(std::string(kHead) + "detection: {condition: a}\niocs: " + std::string(c.iocs) + "\n")),
              c.outcome)
        << c.iocs;
  }
}

TEST(RuleDocument, Verify) {
  struct Case {
    std::string_view extra, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", ""},
           {"tags: ~\n", ""},
           {"tags: []\n", "error while building rule: tags cannot be empty or contain empty elements"},
           {"tags: [a, ' ']\n", "error while building rule: tags cannot be empty or contain empty elements"},
           {"filters: ['  ']\ntags: []\n", "error while building rule: filters cannot be empty or contain empty elements"},
           {"ti_malware_id: []\nmitre: []\n",
            "error while building rule: ti_malware_id cannot be empty or contain empty elements"},
           {"mitre: ['\u3000']\n", "error while building rule: mitre cannot be empty or contain empty elements"},
       }) {
    auto r = read_rule_document(std::string(kHead) + "detection: {condition: a}\n" + std::string(c.extra));
    ASSERT_TRUE(r) << c.extra << r.error().message;
    auto v = r->verify();
    EXPECT_EQ(v ? std::string() : v.error().to_string(), c.error) << c.extra;
  }
  for (std::string_view title : {"'   '", "", "\"\\t\\u00a0\""}) {
    auto r = read_rule_document("title: " + std::string(title) + "\nlogsource: {product: l}\ndetection: {condition: a}\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verify().error().to_string(), "error while building rule: title cannot be empty") << title;
  }
  auto kept = read_rule_document("title: ' a '\nlogsource: {product: l}\ndetection: {condition: a}\n");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->verify());
  EXPECT_EQ(kept->title, " a ");
}

}  // namespace
}  // namespace zoral::sigma
