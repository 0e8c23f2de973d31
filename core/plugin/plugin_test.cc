#include <gtest/gtest.h>

#include "core/plugin/plugin.h"

#include "core/settings/plugins_settings.h"
#include "tests/support/engine/log_capture.h"

namespace zoral::plugins {
namespace {

struct NamedSig : Signature {
  std::string n;
  explicit NamedSig(std::string name) : n(std::move(name)) {}
  std::string_view name() const override { return n; }
  std::string_view type_name() const override { return "NamedSig"; }
  std::size_t object_size() const override { return sizeof(*this); }
  types::LazyString description(const MarkList&) const override { return {}; }
  std::string_view uuid() const override { return ""; }
};

TEST(Signature, MarkLifetimes) {
  struct Case { std::string name; bool sandbox; std::uint64_t ttl, active; };
  for (const Case& c : std::initializer_list<Case>{
           {"sigma_x", false, 600, 120}, {"sigma_x", true, 9000, 9000},
           {"diagnostic_liveprocess", false, 300, 60}, {"diagnostic_liveprocess", true, 300, 60},
           {"Diagnostic_liveprocess", false, 600, 120}}) {
    set_drovel_mode(c.sandbox);
    NamedSig s(c.name);
    EXPECT_EQ(s.mark_ttl(), (Duration{c.ttl, 0})) << c.name << c.sandbox;
    EXPECT_EQ(s.active_ttl(), (Duration{c.active, 0})) << c.name << c.sandbox;
  }
  set_drovel_mode(false);
}

TEST(Signature, DefaultSettingsAndState) {
  NamedSig s("sigma_proc_creation_lnx_crontab_removal");
  auto r = s.set_settings(serde::Value::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "settings for sigma_proc_creation_lnx_crontab_removal were not set");
  EXPECT_TRUE(s.load_state(serde::Value::null()).ok());
}

TEST(Plugins, ByteOrderOfNames) {
  SignatureTable t;
  for (auto n : {"beta", "Alpha", "alpha"}) t.add(std::make_unique<NamedSig>(n));
  EXPECT_FALSE(t.add(std::make_unique<NamedSig>("beta")));
  std::vector<std::string> names;
  for (const auto& [n, _] : t) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta"}));
  EXPECT_EQ(t.for_kind(5).size(), 3u);
}

TEST(DisabledPlugins, EntryCoversItselfAndWhatIsBelowIt) {
  settings::set_disabled_plugins({"a::B", "c"});
  struct Case { std::string_view name; bool disabled; };
  for (const Case& c : std::initializer_list<Case>{
           {"a::B", true}, {"a::B::x", true}, {"a::X", false}, {"a", false}, {"c", true}, {"c::Y", true},
           {"ab::Z", false}, {"C", false}, {"a::Bx", false}}) {
    EXPECT_EQ(settings::is_plugin_disabled(c.name), c.disabled) << c.name;
  }
  settings::set_disabled_plugins({});
}

// A plugin that keeps one text, read back from {"seen": text}; anything else is refused.
struct Stateful : Helper {
  std::string n, seen = "fresh";
  explicit Stateful(std::string name) : n(std::move(name)) {}
  std::string_view name() const override { return n; }
  std::string_view type_name() const override { return "Stateful"; }
  std::size_t object_size() const override { return sizeof(*this); }
  Result<void> load_state(serde::Value value) override {
    const serde::Value* s = value.find("seen");
    if (value.kind != serde::Kind::Object || s == nullptr || s->kind != serde::Kind::String)
      return Error(ErrorKind::serde(SerdeError{"missing field `seen`"}));
    seen = s->s;
    return {};
  }
};

serde::Value seen(std::string text) {
  serde::Value v = serde::Value::object();
  v.set("seen", serde::Value::string(std::move(text)));
  return v;
}

TEST(Plugins, LoadStatesRestoresByNameAndLogsOnlyRefusals) {
  struct Case {
    std::string name;
    std::map<std::string, serde::Value> stored;
    std::vector<std::string> want;  // the states of a, b, c afterwards
    std::string logged;             // the one error line, or nothing
  };
  auto& logs = zoral::testing::LogCapture::get();
  for (Case& c : std::vector<Case>{
           {"nothing stored", {}, {"fresh", "fresh", "fresh"}, ""},
           {"each its own", {{"a", seen("1")}, {"b", seen("2")}, {"c", seen("3")}}, {"1", "2", "3"}, ""},
           {"null is skipped", {{"a", serde::Value::null()}, {"b", seen("2")}}, {"fresh", "2", "fresh"}, ""},
           {"refusal logged, next one still restored",
            {{"a", seen("1")}, {"b", serde::Value::unsigned_(7)}, {"c", seen("3")}},
            {"1", "fresh", "3"},
            "ERROR Error while loading plugin: b: missing field `seen`"},
           {"unknown name dropped silently", {{"gone", seen("x")}, {"c", seen("3")}}, {"fresh", "fresh", "3"}, ""},
       }) {
    Plugins<Helper> table;
    for (auto n : {"c", "a", "b"}) table.add(std::make_unique<Stateful>(n));
    logs.clear();
    table.load_states(std::move(c.stored));
    std::vector<std::string> got;
    for (const auto& [_, p] : table) got.push_back(static_cast<const Stateful&>(*p).seen);
    EXPECT_EQ(got, c.want) << c.name;
    const std::string text = logs.text();
    if (c.logged.empty()) {
      EXPECT_EQ(text, "") << c.name;
    } else {
      EXPECT_NE(text.find(c.logged + "\n"), std::string::npos) << c.name << ": " << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.name << ": " << text;
    }
  }
}

}  // namespace
}  // namespace zoral::plugins
