#include "plugins/catalogue/catalogue.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zoral::plugins::catalogue {
namespace {

std::vector<std::string_view> list(std::span<const std::string_view> s) { return {s.begin(), s.end()}; }

// The naming rule the type names follow: pieces between "_" capitalised and joined, and every
// letter that follows a digit capitalised.
std::string type_name_rule(std::string_view name) {
  std::string out;
  bool start = true;
  char prev = 0;
  for (char c : name) {
    if (c == '_') {
      start = true;
      prev = c;
      continue;
    }
    bool upper = start || (std::isdigit(static_cast<unsigned char>(prev)) && std::isalpha(static_cast<unsigned char>(c)));
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    start = false;
    prev = c;
  }
  return out;
}

bool is_uuid_text(std::string_view u) {
  if (u.size() != 36) return false;
  for (std::size_t i = 0; i < u.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? u[i] != '-' : !(std::isdigit(static_cast<unsigned char>(u[i])) || (u[i] >= 'a' && u[i] <= 'f'))) return false;
  }
  return true;
}

TEST(Catalogue, HoldsTheGeneratedSignaturesSortedThenTheHandWrittenOnes) {
  auto all = builtin_signatures();
  ASSERT_EQ(all.size(), kBuiltinSignatureCount);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].position, static_cast<int>(i) + 10) << all[i].name;
    EXPECT_EQ(all[i].generated, i < kGeneratedSignatureCount) << all[i].name;
  }
  auto generated = all.first(kGeneratedSignatureCount);
  EXPECT_EQ(generated.front().name, "sigma_backdoor_linux_badcall_b");
  EXPECT_EQ(generated.back().name, "sigma_web_content_manipulation");
  for (std::size_t i = 1; i < generated.size(); ++i) {
    EXPECT_LT(generated[i - 1].name, generated[i].name) << "not in byte order at " << generated[i].name;
  }
  for (const auto& s : generated) EXPECT_TRUE(s.name.starts_with("sigma_")) << s.name;

  std::vector<std::string_view> hand;
  for (const auto& s : all.subspan(kGeneratedSignatureCount)) hand.push_back(s.name);
  EXPECT_EQ(hand, (std::vector<std::string_view>{
                      "writes_to_cron_files", "cryptor_files_manipulation", "pkexec_cve_2021_4034", "suspicious_envs",
                      "suspected_reverse_shell", "write_exec_mem", "vermilion_strike", "ld_cache_modification",
                      "ssh_bruteforce_attempts", "self_delete_binary", "upx_environ", "special_test_sig",
                      "illegitimate_libs_owerwrite", "userland_symbol_hook", "run_from_tmpfs", "base64_shell",
                      "mitre_t1105_ingress_tool_transfer", "curl_shell_group", "ld_preload"}));
}

TEST(Catalogue, NamesAreDistinctAmongAllBuiltinPlugins) {
  std::set<std::string_view> names = {"lin,proto", "info_lin", "processes_lin", "groups_lin", "net_connections_lin",
                                      "delayed",   "domains",  "solvane",       "requests",   "simple",
                                      "user_sigma", "file"};
  for (const auto& s : builtin_signatures()) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    for (char c : s.name) EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_') << s.name;
  }
  EXPECT_EQ(names.size(), 357u);
}

TEST(Catalogue, TypeNamesFollowTheNamingRule) {
  for (const auto& s : builtin_signatures()) EXPECT_EQ(s.type_name, type_name_rule(s.name)) << s.name;
  EXPECT_EQ(find_builtin_signature("sigma_exploit_linux_spring4shell_b")->type_name, "SigmaExploitLinuxSpring4ShellB");
  EXPECT_EQ(find_builtin_signature("sigma_linux_spring4shell")->type_name, "SigmaLinuxSpring4Shell");
  EXPECT_EQ(find_builtin_signature("sigma_t1562_001_impair_defenses_disable_or_modify_tools_selinux_disable")->type_name,
            "SigmaT1562001ImpairDefensesDisableOrModifyToolsSelinuxDisable");
  EXPECT_EQ(find_builtin_signature("pkexec_cve_2021_4034")->type_name, "PkexecCve20214034");
}

TEST(Catalogue, GeneratedSignaturesHaveDistinctUuidsAndHandWrittenOnesNone) {
  std::set<std::string_view> uuids;
  for (const auto& s : builtin_signatures()) {
    if (!s.generated) {
      EXPECT_TRUE(s.uuid.empty()) << s.name;
      continue;
    }
    EXPECT_TRUE(is_uuid_text(s.uuid)) << s.name << " " << s.uuid;
    EXPECT_TRUE(uuids.insert(s.uuid).second) << s.uuid;
  }
  EXPECT_EQ(uuids.size(), kGeneratedSignatureCount);
}

TEST(Catalogue, SeveritiesAndEmptyListsHaveTheFixedFigures) {
  std::vector<int> computed;
  int zero = 0, no_families = 0, no_families_generated = 0, no_mitre = 0;
  std::set<std::int32_t> constants;
  for (const auto& s : builtin_signatures()) {
    if (!s.severity) computed.push_back(s.position);
    else constants.insert(*s.severity);
    if (s.severity == 0) ++zero;
    if (s.families.empty()) ++no_families, no_families_generated += s.generated;
    if (s.mitre.empty()) {
      ++no_mitre;
      EXPECT_TRUE(s.generated) << s.name;
    }
    EXPECT_FALSE(s.description.empty()) << s.name;
  }
  EXPECT_EQ(computed, (std::vector<int>{262, 269, 275, 293, 300, 337, 338, 341, 344, 353, 354}));
  EXPECT_EQ(zero, 24);
  EXPECT_EQ(constants, (std::set<std::int32_t>{0, 1, 5, 7, 10, 15, 20, 25, 28, 30, 35, 40, 45, 50, 60, 65, 70, 80, 81,
                                               90, 100, 900}));
  EXPECT_EQ(no_families, 114);
  EXPECT_EQ(no_families_generated, 95);
  EXPECT_EQ(no_mitre, 240);
}

TEST(Catalogue, SpotChecksOfSingleIdentities) {
  struct Case {
    std::string_view name, uuid;
    std::optional<std::int32_t> severity;
    std::string_view description;
    std::vector<std::string_view> families, mitre;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"sigma_backdoor_linux_badcall_b", "9ea93946-99cc-11ee-aa09-080027990900", 100, "Backdoor Linux Badcall B",
            {"Badcall"}, {}},
           {"sigma_web_content_manipulation", "f95bcc6a-437a-483c-b8ef-b588e24ddf74", 7, {}, {}, {}},
           {"sigma_ransomware_linux_akira_b", "a57e1354-99cc-11ee-aa09-080027990900", 100, "Ransomware Linux Akira B",
            {"Akira"}, {}},
           {"sigma_ransomware_tellyouthepass", "94978958-99cc-11ee-aa09-080027990900", 50, "Linux TellYouThePass",
            {"Ransomware, TellYouThePass"}, {}},
           {"sigma_proc_creation_lnx_base64_decode", "e2072cab-8c9a-459b-b63c-40ae79e27031", 20,
            "Decode Base64 Encoded Text", {}, {"T1027,T1140", "T1027", "T1140"}},
           {"sigma_t1048_exfiltration_over_alternative_protocol", "46a4b03a-99cd-11ee-984b-080027990900", std::nullopt,
            "T1048 - Exfiltration Over Alternative Protocol", {"MITRE"}, {"T1048"}},
           {"sigma_proc_creation_lnx_base64_eval", "12345678-90ab-cdef-1234-567890abcdef", 81, {}, {}, {}},
           {"special_test_sig", "", 900, "Special signature for testing", {}, {"T1548"}},
           {"ld_preload", "", std::nullopt,
            "A process is launched with LD_PRELOAD environmental variable which might be used by threat actors for "
            "code injection",
            {}, {"T1548", "T1574"}},
           {"ssh_bruteforce_attempts", "", std::nullopt,
            "Detected many outgoing connections to common SSH ports - possible bruteforce", {}, {"T1021/004"}},
           {"base64_shell", "", 40, "Shell spawned with base64 decoded payload", {}, {"T1140", "T1027"}},
       }) {
    const SignatureIdentity* s = find_builtin_signature(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->uuid, c.uuid) << c.name;
    EXPECT_EQ(s->severity, c.severity) << c.name;
    if (!c.description.empty()) {
      EXPECT_EQ(s->description, c.description) << c.name;
    }
    if (!c.families.empty() || !c.mitre.empty() || !s->generated) {
      EXPECT_EQ(list(s->families), c.families) << c.name;
      EXPECT_EQ(list(s->mitre), c.mitre) << c.name;
    }
  }
  EXPECT_EQ(find_builtin_signature("lin,proto"), nullptr);
  EXPECT_EQ(find_builtin_signature("Sigma_trojan_perfc"), nullptr);
}

}  // namespace
}  // namespace zoral::plugins::catalogue
