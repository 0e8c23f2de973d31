#include "core/suricata/rule_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/engine/log_capture.h"
#include "tests/support/temp_dir.h"

namespace zoral::suricata {
namespace {

constexpr std::string_view kVars = R"(address-groups:
  home_net: "[10.0.0.0/8,192.168.0.0/16]"
  external_net: "!$HOME_NET"
  http_servers: "$HOME_NET"
  smtp_servers: "$HOME_NET"
  sql_servers: "$HOME_NET"
  dns_servers: "$HOME_NET"
  telnet_servers: "$HOME_NET"
  aim_servers: "$EXTERNAL_NET"
  dnp3_server: "$HOME_NET"
  dnp3_client: "$HOME_NET"
  modbus_client: "$HOME_NET"
  modbus_server: "$HOME_NET"
  enip_client: "$HOME_NET"
  enip_server: "$HOME_NET"
port-groups:
  http_ports: "[80,8080]"
  shellcode_ports: "!80"
  oracle_ports: 1521
  ssh_ports: 22
  dnp3_ports: 20000
)";

class RuleSet : public ::testing::Test {
 protected:
  RuleSet() : logs(testing::LogCapture::get()) { logs.clear(); }
  std::string path(std::string_view name) { return (dir / name).string(); }
  std::string write(std::string_view name, std::string_view text) { return dir.Write(name, text).string(); }
  Suricata load(bool pcre = true, bool at_startup = true) {
    return Suricata::from_file(true, path("rules"), vars, std::nullopt, pcre, at_startup);
  }
  static size_t count(const Suricata::RulesByFile& rules) {
    size_t n = 0;
    for (const auto& [file, list] : rules) n += list.size();
    return n;
  }
  testing::LogCapture& logs;
  test_support::TempDir dir{"suricata-test"};
  std::optional<std::string> vars = write("vars.yaml", kVars);
};

TEST_F(RuleSet, ReadsTheRulesFilesOfTheDirectoryAndSortsEachFilesRules) {
  std::filesystem::create_directories(path("rules/sub.rules"));
  std::string a = write("rules/a.rules",
                        "# a comment\n"
                        "\n"
                        "   \t\n"
                        "   # an indented comment\r\n"
                        "alert tcp $HOME_NET any -> $EXTERNAL_NET $HTTP_PORTS (msg:\"net\"; sid:1;)\r\n"
                        "alert udp any any -> any 53 (msg:\"dns\"; dns_query; content:\"evil\"; sid:2;)\n"
                        "alert tcp any any -> any any (msg:\"ttl\"; ttl:3; sid:3;)\n"
                        "alert tcp any any -> any any (msg:\"uri\"; http_uri; sid:4;)\n"
                        "alert tcp any any -> any any (msg:\"note\"; sid:5;) # text after the rule\n"
                        "alert tcp \xff any -> any any (sid:6;)\n"
                        "alert tcp $NOSUCH any -> any any (sid:7;)\n"
                        "alert tcp any any -> any any (msg:\"last line\"; sid:8;)");
  std::string b = write("rules/B.RULES", "alert tcp any any -> any any (msg:x;)\n");
  write("rules/c.rules.bak", "alert tcp any any -> any any (msg:x;)\n");
  write("rules/readme.txt", "not rules\n");

  Suricata set = load();
  EXPECT_TRUE(set.enabled);
  ASSERT_EQ(set.net_rules.size(), 2u);
  ASSERT_EQ(set.dns_rules.size(), 2u);
  std::vector<std::string> net_msgs, dns_msgs;
  for (const SuricataRule& r : set.net_rules.at(a)) net_msgs.push_back(*r.msg);
  for (const SuricataRule& r : set.dns_rules.at(a)) dns_msgs.push_back(*r.msg);
  EXPECT_EQ(net_msgs, (std::vector<std::string>{"net", "note", "last line"}));
  EXPECT_EQ(dns_msgs, (std::vector<std::string>{"net", "dns", "note", "last line"}));
  EXPECT_EQ(set.net_rules.at(b).size(), 1u);

  std::string text = logs.text();
  EXPECT_NE(text.find("INFO Loading suricata rules: " + a), std::string::npos);
  EXPECT_NE(text.find("INFO Loaded suricata rules: " + a), std::string::npos);
  EXPECT_NE(text.find("INFO Parsed suricata rules count: 6"), std::string::npos);
  EXPECT_NE(text.find("INFO Parsed suricata rules count: 1"), std::string::npos);
  EXPECT_NE(text.find("INFO Suricata rules path is not a file: " + path("rules/sub.rules")), std::string::npos);
  EXPECT_NE(text.find("ERROR Unable to load suricata rule: A custom error occurred: The rule has unrecognized IP "
                      "group: $NOSUCH. file=\"" +
                      a + "\" line=11"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("DEBUG Suricata rule is not acceptable because consists a BLACKLISTED flag: ttl, Rule: alert tcp "
                      "any any -> any any (msg:\"ttl\"; ttl:3; sid:3;)"),
            std::string::npos);
  EXPECT_EQ(text.find("c.rules.bak"), std::string::npos);
  EXPECT_EQ(text.find("sid:6"), std::string::npos) << "a line that is not UTF-8 is skipped silently";
}

TEST_F(RuleSet, NothingToLoad) {
  struct Case {
    const char* name;
    std::optional<std::string> rules;
    bool enabled;
    std::string message;
  };
  std::string file = write("single.rules", "alert tcp any any -> any any (msg:x;)\n");
  std::filesystem::create_directories(path("empty"));
  for (const Case& c : std::initializer_list<Case>{
           {"switched off", path("empty"), false, ""},
           {"no rules path", std::nullopt, true,
            "ERROR Suricata rules path is not specified. Suricata is not initialized."},
           {"a single file", file, true,
            "INFO Suricata rules path is not a directory: Some(\"" + file + "\"). Suricata is not initialized."},
           {"missing", path("missing"), true,
            "INFO Suricata rules path is not a directory: Some(\"" + path("missing") +
                "\"). Suricata is not initialized."},
           {"an empty directory", path("empty"), true, ""},
       }) {
    logs.clear();
    Suricata set = Suricata::from_file(c.enabled, c.rules, vars, std::nullopt, true, true);
    EXPECT_EQ(set.enabled, c.enabled) << c.name;
    EXPECT_TRUE(set.net_rules.empty() && set.dns_rules.empty()) << c.name;
    std::string text = logs.text();
    if (c.message.empty()) {
      EXPECT_EQ(text.find("suricata rules"), std::string::npos) << c.name << ": " << text;
      EXPECT_EQ(text.find("Suricata rules"), std::string::npos) << c.name << ": " << text;
    } else {
      EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
    }
  }
}

TEST_F(RuleSet, VariablesFileAndItsFallback) {
  write("rules/a.rules", "alert tcp $HOME_NET any -> any any (msg:x;)\n");
  std::string broken = write("broken.yaml", "address-groups:\n  home_net: any\n");
  std::string missing = path("missing.yaml");

  Suricata set = Suricata::from_file(true, path("rules"), std::nullopt, vars, true, true);
  EXPECT_EQ(count(set.net_rules), 1u);
  EXPECT_TRUE(logs.contains(
      "INFO Failed to load suricata vars from file None. Try to load fallback suricata vars Some(\"" + *vars + "\")."));
  EXPECT_TRUE(logs.contains("INFO Loaded Suricata vars yaml: " + *vars));

  for (bool at_startup : {true, false}) {
    logs.clear();
    set = Suricata::from_file(true, path("rules"), broken, missing, true, at_startup);
    EXPECT_TRUE(set.net_rules.empty());
    std::string level = at_startup ? "ERROR" : "INFO";
    std::string text = logs.text();
    EXPECT_NE(text.find("INFO Loaded Suricata vars yaml: " + broken), std::string::npos);
    EXPECT_NE(text.find(level + " Cannot parse suricata vars yaml file: missing field `external_net` for key "
                                "`address-groups`"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find(level + " Cannot parse suricata vars yaml file: configuration file \"" + missing + "\" not found"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("ERROR Failed to load fallback suricata vars from file Some(\"" + missing +
                        "\"). Suricata is not initialized."),
              std::string::npos);
  }
}

TEST_F(RuleSet, VariablesFileForms) {
  std::string upper = write("upper.yaml", "ADDRESS-GROUPS:\n" + std::string(kVars.substr(kVars.find('\n') + 1)));
  auto read = Suricata::load_vars(upper, true);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->port_groups.ssh_ports, "22") << "a number is taken as its text";

  struct Case {
    const char* name;
    std::string text;
    std::string_view error;
  };
  std::string no_ports(kVars.substr(0, kVars.find("port-groups")));
  std::string no_field = std::string(kVars).replace(kVars.find("  dnp3_ports: 20000\n"), 19, "");
  std::string nested = "vars:\n";
  for (size_t at = 0, end; (end = kVars.find('\n', at)) != std::string_view::npos; at = end + 1) {
    nested += "  " + std::string(kVars.substr(at, end + 1 - at));
  }
  std::string null_value = std::string(kVars).replace(kVars.find("20000"), 5, "~");
  for (const Case& c : std::initializer_list<Case>{
           {"no port groups", no_ports, "missing field `port-groups`"},
           {"one field missing", no_field, "missing field `dnp3_ports` for key `port-groups`"},
           {"a full configuration layout", nested, "missing field `address-groups`"},
           {"a null value", null_value, "invalid type: unit value, expected a string for key `port-groups.dnp3_ports`"},
       }) {
    logs.clear();
    EXPECT_FALSE(Suricata::load_vars(write("v.yaml", c.text), false)) << c.name;
    EXPECT_TRUE(logs.contains("INFO Cannot parse suricata vars yaml file: " + std::string(c.error)))
        << c.name << logs.text();
  }
}

TEST_F(RuleSet, GroupsAreSetInOrderAndABadValueIsLeftOut) {
  std::string text(kVars);
  text.replace(text.find("\"[10.0.0.0/8,192.168.0.0/16]\""), 29, "\"$EXTERNAL_NET\"");
  text.replace(text.find("\"[80,8080]\""), 11, "\"\"");
  auto read = Suricata::load_vars(write("v.yaml", text), true);
  ASSERT_TRUE(read);
  logs.clear();
  SuricataAddressGroups addresses = SuricataAddressGroups::init_from_settings(*read);
  SuricataPortGroups ports = SuricataPortGroups::init_from_settings(*read);
  std::string logged = logs.text();
  EXPECT_NE(logged.find("ERROR A custom error occurred: The rule has unrecognized IP group: $EXTERNAL_NET."),
            std::string::npos);
  EXPECT_NE(logged.find("ERROR A custom error occurred: The rule has unrecognized IP group: $HOME_NET."),
            std::string::npos)
      << "a value that refers to a variable left out fails too";
  EXPECT_NE(logged.find("ERROR A custom error occurred: Suricata port expression holds no port: \"\""),
            std::string::npos);
  EXPECT_FALSE(addresses.addr("$HOME_NET"));
  EXPECT_FALSE(addresses.addr("$EXTERNAL_NET"));
  EXPECT_FALSE(ports.port("$HTTP_PORTS"));
  EXPECT_EQ(ports.port("$ssh_ports"), (SuricataPort{uint16_t{22}, Polarity::Plain}));
  EXPECT_FALSE(ports.port("$SSH_PORT"));
}

TEST_F(RuleSet, PcreSwitchReachesTheParser) {
  write("rules/a.rules", "alert udp any any -> any 53 (msg:x; dns_query; pcre:\"/a(/\";)\n");
  EXPECT_TRUE(load(true).dns_rules.begin()->second.empty());
  Suricata off = load(false);
  ASSERT_EQ(off.dns_rules.begin()->second.size(), 1u);
  EXPECT_TRUE(off.dns_rules.begin()->second[0].pcres.empty());
}

// Two files of rules in the public syntax, one with CRLF line ends: every header form, every
// option the rule set reads, and 25 lines that must fail.
TEST_F(RuleSet, CorpusLoadsWithTheExpectedCounts) {
  const std::string corpus = std::string(SURICATA_TESTDATA) + "/corpus";
  const std::string vars_file = std::string(SURICATA_TESTDATA) + "/vars.yaml";
  auto read = Suricata::load_vars(vars_file, true);
  ASSERT_TRUE(read);
  logs.clear();
  SuricataAddressGroups addresses = SuricataAddressGroups::init_from_settings(*read);
  SuricataPortGroups ports = SuricataPortGroups::init_from_settings(*read);
  EXPECT_FALSE(logs.contains("ERROR")) << logs.text();
  size_t groups = 0;
  for (std::string_view name : {"$HOME_NET", "$EXTERNAL_NET", "$HTTP_SERVERS", "$SMTP_SERVERS", "$SQL_SERVERS",
                                "$DNS_SERVERS", "$TELNET_SERVERS", "$AIM_SERVERS", "$DNP3_SERVER", "$DNP3_CLIENT",
                                "$MODBUS_CLIENT", "$MODBUS_SERVER", "$ENIP_CLIENT", "$ENIP_SERVER"}) {
    groups += addresses.addr(name).has_value();
  }
  for (std::string_view name : {"$HTTP_PORTS", "$SHELLCODE_PORTS", "$ORACLE_PORTS", "$SSH_PORTS", "$DNP3_PORTS"}) {
    groups += ports.port(name).has_value();
  }
  EXPECT_EQ(groups, 19u);
  EXPECT_EQ(addresses.addr("$AIM_SERVERS")->polarity, Polarity::Negated);

  struct Expected {
    bool pcre;
    size_t net_a, dns_a, net_b, dns_b, parsed_a, parsed_b, errors;
  };
  for (const Expected& e :
       {Expected{true, 120, 160, 40, 70, 210, 86, 25}, Expected{false, 120, 160, 40, 71, 210, 87, 24}}) {
    logs.clear();
    Suricata set = Suricata::from_file(true, corpus, vars_file, std::nullopt, e.pcre, true);
    const std::string a = corpus + "/network.rules", b = corpus + "/mixed.RULES";
    ASSERT_EQ(set.net_rules.size(), 2u);
    EXPECT_EQ(set.net_rules.at(a).size(), e.net_a);
    EXPECT_EQ(set.dns_rules.at(a).size(), e.dns_a);
    EXPECT_EQ(set.net_rules.at(b).size(), e.net_b);
    EXPECT_EQ(set.dns_rules.at(b).size(), e.dns_b);
    std::string text = logs.text();
    EXPECT_NE(text.find("Parsed suricata rules count: " + std::to_string(e.parsed_a) + "\n"), std::string::npos);
    EXPECT_NE(text.find("Parsed suricata rules count: " + std::to_string(e.parsed_b) + "\n"), std::string::npos);
    size_t errors = 0;
    for (size_t at = 0; (at = text.find("ERROR Unable to load suricata rule: ", at)) != std::string::npos; ++at)
      ++errors;
    EXPECT_EQ(errors, e.errors) << text;
    for (const auto& [file, rules] : set.dns_rules) {
      for (const SuricataRule& rule : rules) EXPECT_TRUE(rule.raw.starts_with("alert ")) << rule.raw;
    }
  }
}

}  // namespace
}  // namespace zoral::suricata
