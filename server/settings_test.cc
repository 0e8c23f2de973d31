#include "server/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace zoral::server {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompleteToml = R"(test = false
[logging]
log_path = "/var/log/zoral"
log_verbose = 3
json_verbose = 3
[core.engine]
context_path = "/var/lib/zoral/ctx"
whitelist_reload_interval = 60
migrations_tools_path = "/opt/migrations"
long_batch_timeout = 1000
[core.engine.queue]
global_in_memory_capacity_kind = "bytes"
global_in_memory_capacity = 5000
[core.engine.suricata]
[core.engine.user_rules]
[core.server]
socket = "/run/zoral.sock"
[plugins]
)";

struct Case {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> env;
  std::string error;  // empty: loads
  std::function<void(const Settings&)> check = nullptr;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    test_support::TempDir dir("zoral-settings");
    for (const auto& [name, text] : c.files) dir.Write(name, text);
    auto loaded = Settings::load(dir.path().string(), false, SettingsEnvironment{c.env});
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error().to_string();
      if (c.check) c.check(*loaded);
    } else {
      ASSERT_FALSE(loaded.ok()) << c.name;
      std::string text = loaded.error().to_string();
      EXPECT_EQ(text.substr(0, c.error.size()), c.error) << c.name << ": " << text;
    }
  }
}

TEST(Settings, LayersSourcesInOrder) {
  std::string toml(kCompleteToml);
  run_cases({
      {"complete default alone", {{"default.toml", toml}}, {}, "",
       [](const Settings& s) {
         EXPECT_FALSE(s.test);
         EXPECT_FALSE(s.drovel);
         EXPECT_EQ(s.core.engine.queue.global_in_memory_capacity, 5000u);
         EXPECT_EQ(s.core.engine.queue.global_in_memory_capacity_kind, QueueSizeKind::Bytes);
         EXPECT_EQ(s.core.server.socket, "/run/zoral.sock");
         EXPECT_FALSE(s.core.server.prometheus_port);
         EXPECT_FALSE(s.logging.log_rotation_enable);
       }},
      {"local capacity wins, kind stays",
       {{"default.toml", toml}, {"local.toml", "[core.engine.queue]\nglobal_in_memory_capacity = 1000\n"}},
       {},
       "",
       [](const Settings& s) {
         EXPECT_EQ(s.core.engine.queue.global_in_memory_capacity, 1000u);
         EXPECT_EQ(s.core.engine.queue.global_in_memory_capacity_kind, QueueSizeKind::Bytes);
       }},
      {"run mode file between default and local",
       {{"default.toml", toml},
        {"production.yaml", "core:\n  server:\n    socket: /prod.sock\n    run_flag_file: /prod.flag\n"},
        {"local.json", R"({"core": {"server": {"socket": "/local.sock"}}})"}},
       {"RUN_MODE=production"},
       "",
       [](const Settings& s) {
         EXPECT_EQ(s.core.server.socket, "/local.sock");
         EXPECT_EQ(s.core.server.run_flag_file, "/prod.flag");
       }},
      {"development file read when RUN_MODE is unset",
       {{"default.toml", toml}, {"development.toml", "drovel = true\n"}}, {}, "",
       [](const Settings& s) { EXPECT_TRUE(s.drovel); }},
      {"environment wins over files", {{"default.toml", toml}, {"local.toml", "test = false\n"}},
       {"APP_TEST=yes", "app_drovel=ON"}, "",
       [](const Settings& s) {
         EXPECT_TRUE(s.test);
         EXPECT_TRUE(s.drovel);
       }},
      {"keys in any case, unknown keys ignored",
       {{"default.toml", "TEST = true\n" + toml.substr(toml.find('\n') + 1) + "colour = 'blue'\n"}}, {}, "",
       [](const Settings& s) { EXPECT_TRUE(s.test); }},
      {"json default", {{"default.json", R"({"test": "on", "logging": {"log_path": "", "log_verbose": "3", "json_verbose": 0},
          "core": {"engine": {"context_path": "/c", "whitelist_reload_interval": 1.6, "migrations_tools_path": "",
          "long_batch_timeout": 5, "queue": {"global_in_memory_capacity": 10, "amortization": 0.2},
          "suricata": {"enabled": false}, "user_rules": {}}, "server": {"socket": "/s", "prometheus_port": 9300}},
          "plugins": {}})"}},
       {}, "",
       [](const Settings& s) {
         EXPECT_TRUE(s.test);
         EXPECT_EQ(s.logging.log_verbose, 3);
         EXPECT_EQ(s.core.engine.whitelist_reload_interval, 2u);
         EXPECT_EQ(s.core.engine.queue.global_in_memory_capacity_kind, QueueSizeKind::Batches);
         EXPECT_EQ(s.core.engine.queue.to_json(),
                   R"({"global_in_memory_capacity_kind":"batches","global_in_memory_capacity":10,"amortization":0.2})");
         EXPECT_EQ(s.core.engine.suricata.enabled, false);
         EXPECT_EQ(s.core.server.prometheus_port, 9300);
       }},
  });
}

TEST(Settings, RefusesWhatItCannotRead) {
  std::string toml(kCompleteToml);
  std::string without_capacity = toml;
  without_capacity.replace(without_capacity.find("global_in_memory_capacity = 5000"),
                           std::string_view("global_in_memory_capacity = 5000").size(), "");
  run_cases({
      {"no default", {}, {}, "unable to parse default settings: configuration file"},
      {"default without extension beside default.toml", {{"default", toml}, {"default.toml", toml}}, {},
       "unable to parse default settings: configuration file"},
      {"default of unknown type", {{"default.ini", toml}}, {}, "unable to parse default settings"},
      {"broken run mode file", {{"default.toml", toml}, {"production.yaml", "a: [1\n"}}, {"RUN_MODE=production"},
       "unable to parse production settings: "},
      {"broken development file", {{"default.toml", toml}, {"development.json", "{"}}, {},
       "unable to parse development settings: "},
      {"broken local file", {{"default.toml", toml}, {"local.toml", "x = = 1"}}, {}, "unable to parse local settings: "},
      {"only test", {{"default.toml", "test = false\n"}}, {}, "missing field `logging`"},
      {"capacity missing", {{"default.toml", without_capacity}}, {},
       "missing field `global_in_memory_capacity` for key `core.engine.queue`"},
      {"kind with capital", {{"default.toml", toml}, {"local.toml", "[core.engine.queue]\nglobal_in_memory_capacity_kind = 'Bytes'\n"}},
       {}, "unknown variant `Bytes`, expected one of `batches`, `events`, `bytes` for key `core.engine.queue"},
      {"engine as text", {{"default.toml", toml}, {"local.json", R"({"core": {"engine": "none"}})"}}, {},
       "invalid type: string \"none\", expected struct EngineSettings for key `core.engine`"},
      {"engine list too short", {{"default.toml", toml}, {"local.json", R"({"core": {"engine": ["/c", null]}})"}}, {},
       "invalid length 2, expected struct EngineSettings with 13 elements for key `core.engine`"},
      {"APP_TEST maybe", {{"default.toml", toml}}, {"APP_TEST=maybe"}, "invalid value: string \"maybe\", expected a boolean for key `test`"},
      {"APP_TEST empty", {{"default.toml", toml}}, {"APP_TEST="}, "invalid value: string \"\", expected a boolean"},
      {"key twice in one table", {{"default.toml", toml}, {"local.yaml", "Test: true\nTEST: false\n"}}, {},
       "duplicate field `test`"},
      {"log verbosity out of range", {{"default.toml", toml}, {"local.toml", "[logging]\nlog_verbose = 256\n"}}, {},
       "invalid value: integer `256`, expected u8 for key `logging.log_verbose`"},
  });
}

TEST(Settings, OptionalSourcesOfNoFormatAreSkipped) {
  std::string toml(kCompleteToml);
  run_cases({
      // A file named exactly "local" hides local.toml.
      {"local without extension", {{"default.toml", toml}, {"local", "test = true"}, {"local.toml", "test = true"}}, {}, "",
       [](const Settings& s) { EXPECT_FALSE(s.test); }},
      {"local not UTF-8", {{"default.toml", toml}, {"local.toml", "test = \"\xff\""}}, {}, "",
       [](const Settings& s) { EXPECT_FALSE(s.test); }},
  });
}

TEST(Settings, SettingsToolSource) {
  test_support::TempDir bin("zoral-settings");
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct ToolCase {
    std::string script;  // empty: no tool on the search path
    std::string error;
    bool test = false;
  };
  for (const ToolCase& c : std::vector<ToolCase>{
           {"", "unable to get zoral section from orvoreg: "},
           {"#!/bin/sh\nexit 3\n", "unable to parse orvoreg settings: "},
           {"#!/bin/sh\necho '{}'\n", ""},
           {"#!/bin/sh\necho '[]'\n", ""},
           {"#!/bin/sh\n[ \"$1 $2 $3 $4\" = 'get zoral --format json' ] && echo '{\"test\": true}'\n", "", true},
           {"#!/bin/sh\nprintf '\\377'\n", "stream did not contain valid UTF-8"},
       }) {
    test_support::TempDir dir("zoral-settings");
    dir.Write("default.toml", kCompleteToml);
    fs::remove(bin.path().string() + "/orvoreg");
    if (!c.script.empty()) {
      std::ofstream(bin.path().string() + "/orvoreg") << c.script;
      ::chmod((bin.path().string() + "/orvoreg").c_str(), 0755);
    }
    ::setenv("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str(), 1);
    auto loaded = Settings::load(dir.path().string(), true, SettingsEnvironment{});
    ::setenv("PATH", old_path.c_str(), 1);
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.ok()) << c.script << loaded.error().to_string();
      EXPECT_EQ(loaded->test, c.test) << c.script;
    } else {
      ASSERT_FALSE(loaded.ok()) << c.script;
      EXPECT_EQ(loaded.error().to_string().substr(0, c.error.size()), c.error) << loaded.error().to_string();
    }
  }
}

TEST(Settings, DumpMasksSecrets) {
  test_support::TempDir dir("zoral-settings");
  dir.Write("default.toml", std::string(kCompleteToml) +
                                "[plugins.dynsigma_s3_config]\naccess_key_id = 'AKID'\nsecret_access_key = 'hunter2'\n"
                                "endpoint_url = 'http://127.0.0.1:9000'\nbucket_name = 'b'\nbucket_dir = 'd'\n");
  auto loaded = Settings::load(dir.path().string(), false, SettingsEnvironment{});
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  std::string dump = loaded->dump();
  EXPECT_EQ(dump.rfind("Settings {\n    test: false,\n    drovel: false,\n    logging: LoggingSettings {\n", 0), 0u)
      << dump;
  EXPECT_EQ(dump.find("hunter2"), std::string::npos);
  EXPECT_NE(dump.find("access_key_id: \"AKID\""), std::string::npos);
  EXPECT_NE(dump.find("global_in_memory_capacity_kind: Bytes"), std::string::npos);
}

TEST(QueueSettings, JsonForm) {
  QueueSettings q;
  q.global_in_memory_capacity = 7;
  EXPECT_EQ(q.to_json(), R"({"global_in_memory_capacity_kind":"batches","global_in_memory_capacity":7,"amortization":null})");
  q.amortization = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(q.to_json(), R"({"global_in_memory_capacity_kind":"batches","global_in_memory_capacity":7,"amortization":null})");
  q.amortization = 0.1f;
  q.global_in_memory_capacity_kind = QueueSizeKind::Events;
  EXPECT_EQ(q.to_json(), R"({"global_in_memory_capacity_kind":"events","global_in_memory_capacity":7,"amortization":0.1})");
}

}  // namespace
}  // namespace zoral::server
