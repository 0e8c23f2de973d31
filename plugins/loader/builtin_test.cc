#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/plugins_settings.h"
#include "plugins/catalogue/catalogue.h"
#include "plugins/loader/catalogue_signature.h"
#include "plugins/loader/load_table.h"
#include "plugins/loader/loader.h"
#include "core/plugin/testing/stub_host.h"

namespace zoral::plugins {
namespace {

using logging::Level;

struct Lines {
  std::vector<std::string> info, debug, other;

  // The engine's disabled check, with every line kept.
  LoadHooks hooks() {
    return LoadHooks{{},
                     [](Level) { return true; },
                     [this](Level level, std::string text) {
                       (level == Level::Info ? info : level == Level::Debug ? debug : other).push_back(std::move(text));
                     }};
  }
};

struct Sizes {
  std::size_t monitors, helpers, signatures, scoring, reporting;
  bool operator==(const Sizes&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sizes& s) {
  return os << s.monitors << "/" << s.helpers << "/" << s.signatures << "/" << s.scoring << "/" << s.reporting;
}

Sizes sizes_of(testing::StubHost& host) {
  return {host.monitors().size(), host.helpers().size(), host.signatures().size(), host.scoring().size(),
          host.reporting().size()};
}

// The disabled list is process-wide: each test sets its own and leaves it empty.
class BuiltinLoad : public ::testing::Test {
 protected:
  void TearDown() override { settings::set_disabled_plugins({}); }
};

TEST(BuiltinTable, Holds357EntriesInTheFixedOrder) {
  auto table = builtin_load_table();
  ASSERT_EQ(table.size(), 357u);
  std::map<PluginKind, int> count;
  for (const auto& e : table) ++count[e.kind()];
  EXPECT_EQ(count[PluginKind::Monitor], 1);
  EXPECT_EQ(count[PluginKind::Helper], 8);
  EXPECT_EQ(count[PluginKind::Signature], 345);
  EXPECT_EQ(count[PluginKind::Scoring], 2);
  EXPECT_EQ(count[PluginKind::Reporting], 1);

  struct Fixed {
    std::size_t position;
    std::string_view type_path, name;
    PluginKind kind;
  };
  for (const Fixed& f : std::initializer_list<Fixed>{
           {1, "lin::Monitor", "lin,proto", PluginKind::Monitor},
           {2, "Info", "info_lin", PluginKind::Helper},
           {3, "Processes", "processes_lin", PluginKind::Helper},
           {4, "Groups", "groups_lin", PluginKind::Helper},
           {5, "Connections", "net_connections_lin", PluginKind::Helper},
           {6, "Delayed", "delayed", PluginKind::Helper},
           {7, "Domains", "domains", PluginKind::Helper},
           {8, "Solvane", "solvane", PluginKind::Helper},
           {9, "Requests", "requests", PluginKind::Helper},
           {10, "generated_signatures::sigma_backdoor_linux_badcall_b::SigmaBackdoorLinuxBadcallB",
            "sigma_backdoor_linux_badcall_b", PluginKind::Signature},
           {335, "generated_signatures::sigma_web_content_manipulation::SigmaWebContentManipulation",
            "sigma_web_content_manipulation", PluginKind::Signature},
           {336, "writes_to_cron_files::WritesToCronFiles", "writes_to_cron_files", PluginKind::Signature},
           {338, "pkexec_cve_2021_4034::PkexecCve20214034", "pkexec_cve_2021_4034", PluginKind::Signature},
           {347, "special_test_sig::SpecialTestSig", "special_test_sig", PluginKind::Signature},
           {348, "illegitimate_libs_owerwrite::IllegitimateLibsOwerwrite", "illegitimate_libs_owerwrite",
            PluginKind::Signature},
           {352, "mitre_t1105_ingress_tool_transfer::MitreT1105IngressToolTransfer",
            "mitre_t1105_ingress_tool_transfer", PluginKind::Signature},
           {354, "ld_preload::LdPreload", "ld_preload", PluginKind::Signature},
           {355, "simple_lin::Simple", "simple", PluginKind::Scoring},
           {356, "user_sigma_lin::UserSigma", "user_sigma", PluginKind::Scoring},
           {357, "file_lin::File", "file", PluginKind::Reporting},
       }) {
    const LoadEntry& e = table[f.position - 1];
    EXPECT_EQ(e.type_path, f.type_path) << f.position;
    EXPECT_EQ(e.registration_name, f.name) << f.position;
    EXPECT_EQ(e.kind(), f.kind) << f.position;
  }
  std::set<std::string_view> paths, names;
  for (const auto& e : table) {
    EXPECT_TRUE(paths.insert(e.type_path).second) << e.type_path;
    EXPECT_TRUE(names.insert(e.registration_name).second) << e.registration_name;
  }
  for (std::size_t i = 9; i < 335; ++i) EXPECT_TRUE(table[i].type_path.starts_with("generated_signatures::")) << i;
  for (std::size_t i = 335; i < 354; ++i) {
    EXPECT_EQ(table[i].type_path.substr(0, table[i].type_path.find("::")), table[i].registration_name) << i;
  }
}

TEST(BuiltinTable, EveryPluginAnswersTheNameItIsListedUnder) {
  for (const auto& e : builtin_load_table()) {
    std::visit(
        [&](const auto& make) {
          auto plugin = make();
          ASSERT_NE(plugin, nullptr) << e.type_path;
          EXPECT_EQ(plugin->name(), e.registration_name) << e.type_path;
          EXPECT_TRUE(e.type_path.ends_with(std::string("::") + std::string(plugin->type_name())) ||
                      e.type_path == plugin->type_name())
              << e.type_path << " vs " << plugin->type_name();
        },
        e.make);
  }
}

TEST_F(BuiltinLoad, WithNothingDisabledEveryPluginIsLoaded) {
  testing::StubHost host;
  Lines lines;
  load_plugins(host, builtin_load_table(), lines.hooks());

  EXPECT_EQ(sizes_of(host), (Sizes{1, 8, 345, 2, 1}));
  EXPECT_TRUE(lines.info.empty());
  EXPECT_TRUE(lines.other.empty());
  ASSERT_EQ(lines.debug.size(), 357u);
  EXPECT_EQ(lines.debug.front(), "The plugin lin::Monitor loaded.");
  EXPECT_EQ(lines.debug[9],
            "The signature generated_signatures::sigma_backdoor_linux_badcall_b::SigmaBackdoorLinuxBadcallB loaded.");
  EXPECT_EQ(lines.debug.back(), "The plugin file_lin::File loaded.");
  EXPECT_EQ(host.signatures().begin()->first, "base64_shell");
  EXPECT_NE(host.helpers().find("solvane"), nullptr);
}

TEST_F(BuiltinLoad, GeneratedSignaturesGoOffTogether) {
  settings::set_disabled_plugins({"generated_signatures"});
  testing::StubHost host;
  Lines lines;
  load_plugins(host, builtin_load_table(), lines.hooks());

  EXPECT_EQ(sizes_of(host), (Sizes{1, 8, 19, 2, 1}));
  ASSERT_EQ(lines.info.size(), 326u);
  auto table = builtin_load_table();
  for (std::size_t i = 0; i < 326; ++i) {
    EXPECT_EQ(lines.info[i],
              "The signature " + table[i + 9].type_path + " is disabled by ZORAL config. Will not be loaded.");
  }
  std::size_t signature_debug = std::count_if(lines.debug.begin(), lines.debug.end(),
                                              [](const std::string& l) { return l.starts_with("The signature "); });
  EXPECT_EQ(signature_debug, 19u);
  for (const auto& [name, sig] : host.signatures()) EXPECT_FALSE(name.starts_with("sigma_")) << name;
}

TEST_F(BuiltinLoad, EntriesSwitchOffByModule) {
  struct Case {
    std::vector<std::string> disabled;
    Sizes sizes;
    std::vector<std::string> info;
    std::string_view absent;  // a name that must be missing from its table, if any
  };
  const std::string monitor_off = "The plugin lin::Monitor is disabled by ZORAL config. Will not be loaded.";
  for (const Case& c : std::vector<Case>{
           {{"lin::Monitor"}, {0, 8, 345, 2, 1}, {monitor_off}, "lin,proto"},
           {{"lin"}, {0, 8, 345, 2, 1}, {monitor_off}, "lin,proto"},
           {{"Monitor"}, {1, 8, 345, 2, 1}, {}, ""},
           {{"lin,proto"}, {1, 8, 345, 2, 1}, {}, ""},
           {{"Info"}, {1, 7, 345, 2, 1}, {"The plugin Info is disabled by ZORAL config. Will not be loaded."}, "info_lin"},
           {{"info_lin"}, {1, 8, 345, 2, 1}, {}, ""},
           {{"ld_preload"},
            {1, 8, 344, 2, 1},
            {"The signature ld_preload::LdPreload is disabled by ZORAL config. Will not be loaded."},
            "ld_preload"},
           {{"ld_preload::LdPreload"},
            {1, 8, 344, 2, 1},
            {"The signature ld_preload::LdPreload is disabled by ZORAL config. Will not be loaded."},
            "ld_preload"},
           {{"LD_PRELOAD"}, {1, 8, 345, 2, 1}, {}, ""},
           {{"LdPreload"}, {1, 8, 345, 2, 1}, {}, ""},
           {{"simple_lin"},
            {1, 8, 345, 1, 1},
            {"The plugin simple_lin::Simple is disabled by ZORAL config. Will not be loaded."},
            "simple"},
           {{"simple"}, {1, 8, 345, 2, 1}, {}, ""},
           {{"file_lin"}, {1, 8, 345, 2, 0}, {"The plugin file_lin::File is disabled by ZORAL config. Will not be loaded."}, "file"},
           {{"::ld_preload"}, {1, 8, 345, 2, 1}, {}, ""},
           {{"special_test_sig", "user_sigma_lin", "special_test_sig"},
            {1, 8, 344, 1, 1},
            {"The signature special_test_sig::SpecialTestSig is disabled by ZORAL config. Will not be loaded.",
             "The plugin user_sigma_lin::UserSigma is disabled by ZORAL config. Will not be loaded."},
            "special_test_sig"},
       }) {
    settings::set_disabled_plugins(c.disabled);
    testing::StubHost host;
    Lines lines;
    load_plugins(host, builtin_load_table(), lines.hooks());
    std::string label = c.disabled.front();
    EXPECT_EQ(sizes_of(host), c.sizes) << label;
    EXPECT_EQ(lines.info, c.info) << label;
    EXPECT_EQ(lines.info.size() + lines.debug.size(), 357u) << label;
    if (!c.absent.empty()) {
      EXPECT_EQ(host.monitors().find(c.absent), nullptr) << label;
      EXPECT_EQ(host.helpers().find(c.absent), nullptr) << label;
      EXPECT_EQ(host.signatures().find(c.absent), nullptr) << label;
      EXPECT_EQ(host.scoring().find(c.absent), nullptr) << label;
      EXPECT_EQ(host.reporting().find(c.absent), nullptr) << label;
    }
  }
}

TEST_F(BuiltinLoad, LoadingTheSameContextTwiceKeepsTheSizes) {
  testing::StubHost host;
  load_plugins_in_host_context(host);
  load_plugins_in_host_context(host);
  EXPECT_EQ(sizes_of(host), (Sizes{1, 8, 345, 2, 1}));
}

TEST_F(BuiltinLoad, EachContextGetsItsOwnInstances) {
  testing::StubHost a, b;
  load_plugins_in_host_context(a);
  load_plugins_in_host_context(b);
  EXPECT_NE(a.signatures().find("ld_preload"), b.signatures().find("ld_preload"));
  EXPECT_NE(a.monitors().find("lin,proto"), b.monitors().find("lin,proto"));
}

TEST_F(BuiltinLoad, CatalogueSignaturesAnswerTheirIdentities) {
  testing::StubHost host;
  load_plugins_in_host_context(host);
  struct Case {
    std::string_view name, type, uuid;
    std::int32_t severity;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"sigma_backdoor_linux_badcall_b", "SigmaBackdoorLinuxBadcallB", "9ea93946-99cc-11ee-aa09-080027990900", 100},
           {"sigma_web_content_manipulation", "SigmaWebContentManipulation", "f95bcc6a-437a-483c-b8ef-b588e24ddf74", 7},
           {"sigma_file_event_lnx_chaos", "SigmaFileEventLnxChaos", "2c402344-ec21-459e-bc95-36c517dd9121", 0},
           {"ld_preload", "LdPreload", "", 0},  // worked out from marks: none yet
           {"vermilion_strike", "VermilionStrike", "", 100},
       }) {
    Signature* sig = host.signatures().find(c.name);
    ASSERT_NE(sig, nullptr) << c.name;
    EXPECT_EQ(sig->type_name(), c.type) << c.name;
    EXPECT_EQ(sig->debug(), c.type) << c.name;
    EXPECT_EQ(sig->uuid(), c.uuid) << c.name;
    EXPECT_EQ(sig->severity({}), c.severity) << c.name;
  }
  Signature* base64 = host.signatures().find("base64_shell");
  EXPECT_EQ(base64->description({}).value, "Shell spawned with base64 decoded payload");
  EXPECT_EQ(base64->mitre({}), (std::vector<std::string>{"T1140", "T1027"}));
  EXPECT_TRUE(base64->families({}).empty());
  Signature* akira = host.signatures().find("sigma_ransomware_linux_akira_b");
  EXPECT_EQ(akira->families({}), (std::vector<std::string>{"Akira"}));
  EXPECT_TRUE(akira->mitre({}).empty());
  EXPECT_TRUE(akira->ti_malware_ids().empty());
  EXPECT_TRUE(akira->categories().empty());
}

TEST_F(BuiltinLoad, CatalogueSignaturesMatchNothing) {
  testing::StubHost host;
  load_plugins_in_host_context(host);
  Event event;
  for (const auto& [name, sig] : host.signatures()) {
    if (dynamic_cast<CatalogueSignature*>(sig.get()) == nullptr) continue;
    EXPECT_FALSE(sig->on_event(host, event, TriggerReason{})) << name;
  }
}

marks::Mark mark_of_category(std::string id, std::optional<std::string> category) {
  types::events::Event e;
  e.meta.id = std::move(id);
  marks::Mark m = marks::Mark::new_(e);
  m.category = std::move(category);
  return m;
}

// The process-group signatures count only with an active completing mark of their own
// category; every other signature counts with any mark. Simple scoring follows the same rule.
TEST_F(BuiltinLoad, GroupSignaturesCountOnlyWithTheirCompletingMark) {
  struct Case {
    std::string_view name;
    std::vector<std::optional<std::string>> categories;  // of the active marks, in order
    bool triggered;
    float simple_score;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"curl_shell_group", {}, false, 0.0F},
           {"curl_shell_group", {"net_file_transfer"}, false, 0.0F},
           {"curl_shell_group", {"net_file_transfer", "shell_from_net"}, true, 0.0F},  // its severity: none yet
           {"curl_shell_group", {"Shell_from_net"}, false, 0.0F},
           {"base64_shell", {"decoder"}, false, 0.0F},
           {"base64_shell", {std::nullopt}, false, 0.0F},
           {"base64_shell", {"decoder", "decode_shell"}, true, 24.0F},
           {"mitre_t1105_ingress_tool_transfer", {"creates_network_file", "runs_created"}, false, 0.0F},
           {"mitre_t1105_ingress_tool_transfer", {"runs_created", "chattr_created"}, true, 18.0F},
           {"vermilion_strike", {std::nullopt}, true, 60.0F},
           {"vermilion_strike", {"decoder"}, true, 60.0F},
           {"vermilion_strike", {}, false, 0.0F},
       }) {
    testing::StubHost host;
    load_plugins_in_host_context(host);
    const std::string name(c.name);
    int n = 0;
    for (const auto& category : c.categories)
      host.table.insert_with_ttl(name, mark_of_category(name + std::to_string(n++), category), marks::Marks::ttl(),
                                 marks::Marks::active_ttl());
    const std::string label = name + " with " + std::to_string(c.categories.size()) + " marks";
    const Signature* sig = host.signatures().find(name);
    ASSERT_NE(sig, nullptr) << label;
    EXPECT_EQ(sig->is_triggered(host.active_marks(name)), c.triggered) << label;
    auto report = host.scoring().find("simple")->score(host, {&host.signatures()});
    ASSERT_TRUE(report) << label;
    EXPECT_EQ(report->score, c.simple_score) << label;
  }
}

}  // namespace
}  // namespace zoral::plugins
