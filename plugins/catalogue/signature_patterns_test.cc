#include "plugins/catalogue/signature_patterns.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zoral::plugins::patterns {
namespace {

struct Case {
  std::string_view text;
  bool matches;
};

void expect_cases(const re2::RE2& re, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(search(re, c.text), c.matches) << re.pattern() << " on " << c.text;
}

TEST(SignaturePatterns, TextsAreTheFixedOnes) {
  EXPECT_EQ(ld_preload().pattern(), ".*sudo .*LD_PRELOAD=.*");
  EXPECT_EQ(userland_symbol_hook().pattern(), "(?i)sys_|open|write|accept|socket|pcap_|pam_|getpwnam|utmp|wtmp");
  EXPECT_EQ(illegitimate_libs_owerwrite().pattern(), "(?i)libc\\.so|libpam\\.so|ld-.*");
  EXPECT_EQ(special_test_sig().pattern(), "/(w+/)?tmp/agent_special_test$");
  EXPECT_EQ(suspected_reverse_shell().pattern(), "sh -c /usr/sbin/sendmail -t -i -f'.*'");
  EXPECT_TRUE(vermilion_strike().pattern().starts_with("(?i).*\\."));
  EXPECT_NE(vermilion_strike().pattern().find("[.]"), std::string::npos);
}

TEST(SignaturePatterns, LdPreloadWantsLdPreloadAfterSudo) {
  expect_cases(ld_preload(), {{"sudo LD_PRELOAD=/tmp/x.so id", true},
                              {"/usr/bin/sudo env LD_PRELOAD=/tmp/x.so id", true},
                              {"LD_PRELOAD=/tmp/x.so sudo id", false},
                              {"sudo -E id", false},
                              {"", false}});
}

TEST(SignaturePatterns, UserlandSymbolHookFindsAPieceAnywhereInAnyCase) {
  expect_cases(userland_symbol_hook(), {{"OpenSSL_init", true},
                                        {"fopen64", true},
                                        {"SYS_call", true},
                                        {"getpwuid", false},
                                        {"readdir", false}});
}

TEST(SignaturePatterns, IllegitimateLibsOwerwriteKnowsTheSystemLibraries) {
  expect_cases(illegitimate_libs_owerwrite(), {{"/lib/x86_64-linux-gnu/libc.so.6", true},
                                               {"/usr/lib/libPAM.so.0", true},
                                               {"/usr/lib/ld-linux-x86-64.so.2", true},
                                               {"/usr/lib/libcso", false},
                                               {"/usr/lib/libc-2.31.so", false},
                                               {"/etc/ld.so.cache", false}});
}

TEST(SignaturePatterns, SpecialTestSigIsAnchoredAtTheEndOnly) {
  expect_cases(special_test_sig(), {{"/tmp/agent_special_test", true},
                                    {"/var/tmp/agent_special_test", true},
                                    {"/home/tmp/agent_special_test", true},
                                    {"/tmp/agent_special_test.sh", false},
                                    {"/tmp/agent_special_test\n", false}});
}

TEST(SignaturePatterns, VermilionStrikeNeedsASubdomainAndOneMoreCharacter) {
  expect_cases(vermilion_strike(), {{"a.update.vs-indicator.invalid.", true},
                                    {"X.WWW.VS-Indicator.INVALID.", true},
                                    {"c2.vs-indicator.invalid.", true},
                                    {"c2.vs-indicatorXinvalid.", false},
                                    {"update.vs-indicator.invalid", false},
                                    {"example.com.", false}});
}

TEST(SignaturePatterns, SuspectedReverseShellExcusesTheMailHandOffOfApache) {
  expect_cases(suspected_reverse_shell(), {{"/bin/sh -c /usr/sbin/sendmail -t -i -f'www-data' extra", true},
                                           {"sh -c /usr/sbin/sendmail -t -i", false}});
  const auto& excuses = suspected_reverse_shell_excuses();
  ASSERT_EQ(excuses.size(), 1u);
  auto it = excuses.find("bin/apache2");
  ASSERT_NE(it, excuses.end());
  EXPECT_EQ(it->second, &suspected_reverse_shell());
  EXPECT_EQ(excuses.find("/usr/sbin/apache2"), excuses.end());
  EXPECT_EQ(excuses.find("BIN/APACHE2"), excuses.end());
}

TEST(SignaturePatterns, CryptorExtensionsAreTheFullList) {
  auto exts = cryptor_extensions();
  EXPECT_EQ(exts.size(), 907u);
  EXPECT_EQ(std::set<std::string_view>(exts.begin(), exts.end()).size(), exts.size());
  EXPECT_EQ(exts.front(), "zip");
  EXPECT_EQ(exts.back(), "prw");
  auto adb = std::find(exts.begin(), exts.end(), "adb");
  ASSERT_NE(adb, exts.end());
  EXPECT_EQ(*(adb + 1), "ada");
  EXPECT_EQ(*(adb + 2), "ads");
  EXPECT_TRUE(cryptor_pattern_text().starts_with("(.+)\\.(?P<suffix>zip|o|a|c|cc|ar|"));
  EXPECT_TRUE(cryptor_pattern_text().ends_with("|rsttxt|wisp|prg|prw)$"));
}

TEST(SignaturePatterns, CryptorCapturesTheSuffix) {
  struct SuffixCase {
    std::string_view lowered;
    std::optional<std::string_view> suffix;
  };
  for (const SuffixCase& c : std::initializer_list<SuffixCase>{
           {"/data/a.c", "c"},
           {"/data/a.cc", "cc"},
           {"/data/report.json", "json"},
           {"/data/a.ccc", "ccc"},  // "c++" is one or more c
           {"/data/x.c-objdump", "c-objdump"},
           {"/data/a.h", "h"},
           {"/data/src.ada", "ada"},
           {"/data/report.pdf", std::nullopt},
           {"/data/x.locked", std::nullopt},
           {"/data/archive.c++", std::nullopt},
           {"/data/report.JSON", std::nullopt},  // the pattern is case-sensitive; callers lower first
           {"json", std::nullopt},
       }) {
    EXPECT_EQ(cryptor_suffix(c.lowered), c.suffix) << c.lowered;
  }
}

TEST(SignaturePatterns, FirstUseFromManyThreadsSharesOneValue) {
  std::vector<const re2::RE2*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &cryptor_files_manipulation(); });
  for (auto& t : threads) t.join();
  for (const re2::RE2* re : seen) EXPECT_EQ(re, seen.front());
}

TEST(SignaturePatterns, SearchesStayLinearOnLongHostTexts) {
  // A pathological input for backtracking engines; RE2 answers it in one pass.
  std::string text(200000, 'a');
  EXPECT_FALSE(search(ld_preload(), text));
  EXPECT_FALSE(cryptor_suffix(text + ".").has_value());
}

}  // namespace
}  // namespace zoral::plugins::patterns
