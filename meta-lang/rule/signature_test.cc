#include <gtest/gtest.h>

#include "meta-lang/rule/json_form.h"
#include "meta-lang/rule/test_mappers.h"
#include "meta-lang/rule/test_rules.h"

namespace zoral::sigma {
namespace {

using testing::convert;
using testing::error_of;

std::string rule(std::string_view product, std::string_view extra = "") {
  return "title: Demo Rule\nlogsource: {product: '" + std::string(product) +
         "', events: [a]}\ndetection: {condition: x, x: {f: v}}\n" + std::string(extra);
}

TEST(SignatureSigma, PlatformAndFamilyFromProduct) {
  struct Case {
    std::string_view product, outcome;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"linux", "linux protobuf"},
           {"windows", "windows internal"},
           {"macos", "macos protobuf"},
           {"windows_proto", "windows protobuf"},
           {"linux_internal", "linux internal"},
           {" Linux", "linux protobuf"},
           {"LINUX\u00a0", "linux protobuf"},
           {"linux_proto_x", "linux protobuf"},
           {"linux_PROTO", "error while building rule: unknown platform suffix: _PROTO"},
           {"linux_", "error while building rule: unknown platform suffix: _"},
           {"bsd_proto", "error while building rule: unknown platform: bsd"},
           {"freebsd", "error while building rule: unknown platform: freebsd"},
           {"", "error while building rule: unknown platform: "},
       }) {
    testing::EngineMappers m;
    auto r = convert(rule(c.product), m.mappers);
    std::string got = r ? std::string(platform_text(r->platform)) + " " +
                              std::string(family_text(r->detection_groups[0].events[0].family))
                        : r.error().to_string();
    EXPECT_EQ(got, c.outcome) << c.product;
  }
}

TEST(SignatureSigma, DefaultsNamesAndTechniques) {
  testing::EngineMappers m;
  auto r = convert(rule("linux",
                        "mitre: [t1059.001, custom, T1105, t1059, T1059]\n"
                        "tags: [attack.t1105, attack.execution, ATTACK.T1003.001, attack.t12]\n"),
                   m.mappers);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->author, "ZORAL Developers");
  EXPECT_EQ(r->level, SigmaSeverity::of_number(0));
  EXPECT_TRUE(r->families.empty());
  EXPECT_FALSE(r->is_displayed);
  EXPECT_EQ(r->module_name, "demo_rule");
  EXPECT_EQ(r->struct_name, "DemoRule");
  EXPECT_EQ(r->mitre, (std::vector<std::string>{"T1059/001", "custom", "T1059", "T1105", "T1003/001"}));

  EXPECT_TRUE(r->set_module_name_with_prefix("dynsigma_demo", "ssh_brute"));
  EXPECT_EQ(r->module_name, "dynsigma_demo_ssh_brute");
  EXPECT_EQ(r->struct_name, "DynsigmaDemoSshBrute");
  for (std::string_view bad : {"SSH", "a__b", "_a", "a_", "", "a-b"}) {
    auto refused = r->set_module_name_with_prefix("p", bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().to_string(), "module name must be in snake case: " + std::string(bad));
    EXPECT_EQ(refused.error().kind(), SigmaError::Kind::Message);
  }
  EXPECT_EQ(r->module_name, "dynsigma_demo_ssh_brute");
  EXPECT_TRUE(r->set_module_name_with_prefix("p", "a1_2b"));

  auto no_mappers = SignatureSigma::try_from(*read_rule_document(rule("linux")), nullptr);
  EXPECT_EQ(error_of(no_mappers), "error while building rule: mappers are not bundled, internal error");
  auto blank = convert("title: '  '\nlogsource: {product: nope}\ndetection: {condition: x}\n", m.mappers);
  EXPECT_EQ(error_of(blank), "error while building rule: title cannot be empty");
}

TEST(SignatureSigma, ValidateIdentifiers) {
  struct Case {
    std::string_view detection, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"{condition: sel, sel: {}}", ""},
           {"{condition: sel and flt, sel: {}}", "error while building rule: (detection.condition) undeclared identifier: flt"},
           {"{condition: sc_proc, sc_proc: {}}",
            "error while building rule: (detection) term identifiers can't start with [\"sc_\", \"bools_\", \"cg_\"], "
            "these are reserved prefixes. error in term 'sc_proc'"},
           {"{condition: x, x: {}, bools_: {}}",
            "error while building rule: (detection) term identifiers can't start with [\"sc_\", \"bools_\", \"cg_\"], "
            "these are reserved prefixes. error in term 'bools_'"},
           {"{condition: x, x: {}, bool: {}, cg: {}, Them: {}}", ""},
           {"{condition: x, x: {}, them: {}}",
            "error while building rule: (detection) term identifiers can't equal to [\"them\"], these are reserved "
            "keywords. error in term 'them'"},
           {"[{condition: x, x: {}, sc_a: {}, events: a}, {condition: y, events: b}]",
            "error while building rule: (detection.condition) undeclared identifier: y"},
           {"{condition: 1 of sel_* or all of them, unused: {}}", ""},
       }) {
    testing::EngineMappers m;
    auto r = convert("title: t\nlogsource: {product: linux" + std::string(c.detection[0] == '[' ? "" : ", events: [a]") +
                         "}\ndetection: " + std::string(c.detection) + "\n",
                     m.mappers);
    ASSERT_TRUE(r) << c.detection << ": " << r.error().to_string();
    auto v = r->validate();
    EXPECT_EQ(v ? std::string() : v.error().to_string(), c.error) << c.detection;
  }
}

TEST(SignatureSigma, ValidateChecksTheMappersTables) {
  // The engine's Linux tables pass with a schema that knows their events and paths.
  testing::EngineMappers engine;
  auto r = convert(rule("windows"), engine.mappers);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->validate());

  struct Case {
    std::string missing_event, bad_path, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"process_fork", "",
            "error while building rule: linux shortcuts mapping file refers to proto event which doesn't exit: "
            "process_fork"},
           {"file_image_loaded", "",
            "error while building rule: linux shortcuts mapping file refers to proto event which doesn't exit: "
            "file_image_loaded"},
           {"", "target.image.file.path",
            "error while building rule: linux shortcuts mapping file contains invalid shortcut 'Image': error while "
            "building rule: resolve error for event 'process_exec': field path 'target.image.file.path' doesn't "
            "exist"},
       }) {
    testing::EngineMappers m;
    if (!c.missing_event.empty()) m.resolver.missing_events.insert(c.missing_event);
    if (!c.bad_path.empty()) m.resolver.bad_paths.insert(c.bad_path);
    auto rr = convert(rule("windows"), m.mappers);
    ASSERT_TRUE(rr);
    auto v = rr->validate();
    EXPECT_EQ(v ? std::string() : v.error().to_string(), c.error);
  }
  // Categories are checked after every shortcut table.
  plugins::lin::SigmaMappers tables;
  tables.platforms[2].internal_categories = plugins::lin::CategoryTable{{"cat", {"ghost"}}};
  testing::FakeResolver resolver;
  resolver.missing_events = {"ghost"};
  FieldMappers mappers{tables, resolver};
  auto mac = convert(rule("windows"), mappers);
  ASSERT_TRUE(mac);
  EXPECT_EQ(mac->validate().error().to_string(),
            "error while building rule: macos categories mapping file refers to internal event which doesn't exit: "
            "ghost");
}

}  // namespace
}  // namespace zoral::sigma
