#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/report/report.h"
#include "plugins/loader/load_table.h"
#include "core/plugin/testing/stub_host.h"

namespace zoral::plugins {
namespace {

using logging::Level;

struct Line {
  Level level;
  std::string text;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l) { return os << static_cast<int>(l.level) << " " << l.text; }

// Plugins that tell which creation they came from.
int next_serial = 0;

struct NumberedMonitor final : Monitor {
  int serial = ++next_serial;
  std::string_view name() const override { return "lin,proto"; }
  std::string_view type_name() const override { return "NumberedMonitor"; }
  std::size_t object_size() const override { return sizeof(*this); }
  Result<ParsedBatch> parse_events(PluginHost&, const Batch&, bool, bool, const PluginsLiveConfig&) override {
    return ParsedBatch{};
  }
};

struct NamedHelper final : Helper {
  std::string n;
  explicit NamedHelper(std::string name) : n(std::move(name)) {}
  std::string_view name() const override { return n; }
  std::string_view type_name() const override { return "NamedHelper"; }
  std::size_t object_size() const override { return sizeof(*this); }
};

struct NumberedSignature final : Signature {
  std::string n;
  int serial = ++next_serial;
  explicit NumberedSignature(std::string name) : n(std::move(name)) {}
  std::string_view name() const override { return n; }
  std::string_view type_name() const override { return "NumberedSignature"; }
  std::size_t object_size() const override { return sizeof(*this); }
  types::LazyString description(const MarkList&) const override { return types::LazyString::new_("d"); }
  std::string_view uuid() const override { return ""; }
};

struct NamedScoring final : Scoring {
  std::string_view name() const override { return "simple"; }
  std::string_view type_name() const override { return "NamedScoring"; }
  std::size_t object_size() const override { return sizeof(*this); }
  std::optional<report::ScoringReport> score(const PluginHost&, const std::vector<const SignatureTable*>&) override {
    return std::nullopt;
  }
};

struct NamedReporting final : Reporting {
  std::string_view name() const override { return "file"; }
  std::string_view type_name() const override { return "NamedReporting"; }
  std::size_t object_size() const override { return sizeof(*this); }
  Result<void> on_report(const report::Report&) override { return {}; }
};

template <class P>
using Make = std::function<std::unique_ptr<P>()>;

std::vector<LoadEntry> small_table() {
  std::vector<LoadEntry> t;
  t.push_back({"lin::Monitor", "lin,proto", Make<Monitor>([] { return std::make_unique<NumberedMonitor>(); })});
  t.push_back({"Info", "info_lin", Make<Helper>([] { return std::make_unique<NamedHelper>("info_lin"); })});
  t.push_back({"zeta::Zeta", "zeta", Make<Signature>([] { return std::make_unique<NumberedSignature>("zeta"); })});
  t.push_back({"alpha::Alpha", "alpha", Make<Signature>([] { return std::make_unique<NumberedSignature>("alpha"); })});
  t.push_back({"simple_lin::Simple", "simple", Make<Scoring>([] { return std::make_unique<NamedScoring>(); })});
  t.push_back({"file_lin::File", "file", Make<Reporting>([] { return std::make_unique<NamedReporting>(); })});
  return t;
}

struct Recorder {
  std::vector<Line> lines;
  std::vector<std::string> asked;
  std::vector<std::string> disabled;
  bool debug_on = true;

  LoadHooks hooks() {
    return LoadHooks{
        [this](std::string_view path) {
          asked.emplace_back(path);
          return std::find(disabled.begin(), disabled.end(), path) != disabled.end();
        },
        [this](Level level) { return level != Level::Debug || debug_on; },
        [this](Level level, std::string text) { lines.push_back({level, std::move(text)}); },
    };
  }
};

TEST(LoadPlugins, FilesEachPluginByKindAndWritesOneDebugLineEach) {
  testing::StubHost host;
  Recorder rec;
  auto table = small_table();
  load_plugins(host, table, rec.hooks());

  EXPECT_EQ(host.monitors().size(), 1u);
  EXPECT_NE(host.monitors().find("lin,proto"), nullptr);
  EXPECT_NE(host.helpers().find("info_lin"), nullptr);
  ASSERT_EQ(host.signatures().size(), 2u);
  EXPECT_EQ(host.signatures().begin()->first, "alpha");  // name order, not creation order
  EXPECT_NE(host.scoring().find("simple"), nullptr);
  EXPECT_NE(host.reporting().find("file"), nullptr);
  EXPECT_EQ(rec.asked, (std::vector<std::string>{"lin::Monitor", "Info", "zeta::Zeta", "alpha::Alpha",
                                                 "simple_lin::Simple", "file_lin::File"}));
  EXPECT_EQ(rec.lines, (std::vector<Line>{
                           {Level::Debug, "The plugin lin::Monitor loaded."},
                           {Level::Debug, "The plugin Info loaded."},
                           {Level::Debug, "The signature zeta::Zeta loaded."},
                           {Level::Debug, "The signature alpha::Alpha loaded."},
                           {Level::Debug, "The plugin simple_lin::Simple loaded."},
                           {Level::Debug, "The plugin file_lin::File loaded."},
                       }));
}

TEST(LoadPlugins, DisabledEntriesAreNotCreatedAndSayWhyAtInfo) {
  testing::StubHost host;
  Recorder rec;
  rec.disabled = {"lin::Monitor", "zeta::Zeta"};
  bool monitor_made = false;
  auto table = small_table();
  table[0].make = Make<Monitor>([&] {
    monitor_made = true;
    return std::make_unique<NumberedMonitor>();
  });
  load_plugins(host, table, rec.hooks());

  EXPECT_FALSE(monitor_made);
  EXPECT_TRUE(host.monitors().empty());
  EXPECT_EQ(host.signatures().size(), 1u);
  EXPECT_EQ(host.signatures().find("zeta"), nullptr);
  EXPECT_EQ(rec.lines[0], (Line{Level::Info, "The plugin lin::Monitor is disabled by ZORAL config. Will not be loaded."}));
  EXPECT_EQ(rec.lines[2],
            (Line{Level::Info, "The signature zeta::Zeta is disabled by ZORAL config. Will not be loaded."}));
  EXPECT_EQ(rec.lines.size(), 6u);
}

TEST(LoadPlugins, WritesNothingWhenDebugIsOffAndNothingIsDisabled) {
  testing::StubHost host;
  Recorder rec;
  rec.debug_on = false;
  auto table = small_table();
  load_plugins(host, table, rec.hooks());
  EXPECT_TRUE(rec.lines.empty());
  EXPECT_EQ(host.signatures().size(), 2u);
}

TEST(LoadPlugins, LoadingTwiceReplacesEveryPluginByAFreshOne) {
  testing::StubHost host;
  Recorder rec;
  auto table = small_table();
  load_plugins(host, table, rec.hooks());
  const int first_serial = static_cast<NumberedSignature*>(host.signatures().find("alpha"))->serial;
  const int first_monitor = static_cast<NumberedMonitor*>(host.monitors().find("lin,proto"))->serial;
  load_plugins(host, table, rec.hooks());

  EXPECT_EQ(host.monitors().size(), 1u);
  EXPECT_EQ(host.helpers().size(), 1u);
  EXPECT_EQ(host.signatures().size(), 2u);
  EXPECT_EQ(host.scoring().size(), 1u);
  EXPECT_EQ(host.reporting().size(), 1u);
  EXPECT_GT(static_cast<NumberedSignature*>(host.signatures().find("alpha"))->serial, first_serial);
  EXPECT_GT(static_cast<NumberedMonitor*>(host.monitors().find("lin,proto"))->serial, first_monitor);
  EXPECT_EQ(rec.lines.size(), 12u);
}

TEST(LoadPlugins, AFactoryThatGivesNothingLeavesThePluginOutWithAnError) {
  testing::StubHost host;
  Recorder rec;
  std::vector<LoadEntry> table;
  table.push_back({"Nowhere", "nowhere", Make<Helper>([] { return nullptr; })});
  table.push_back({"Empty", "empty", Make<Helper>()});
  load_plugins(host, table, rec.hooks());
  EXPECT_TRUE(host.helpers().empty());
  EXPECT_EQ(rec.lines, (std::vector<Line>{{Level::Error, "The plugin Nowhere could not be created."},
                                          {Level::Error, "The plugin Empty could not be created."}}));
}

TEST(LoadPlugins, DefaultHooksAskTheSettingsAndLogQuietly) {
  // No log output is installed in this process: the default hooks must cope and still load.
  testing::StubHost host;
  auto table = small_table();
  load_plugins(host, table);
  EXPECT_EQ(host.signatures().size(), 2u);
}

}  // namespace
}  // namespace zoral::plugins
