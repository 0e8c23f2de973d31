#include "core/whitelist/whitelist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/marks/testing/log_capture.h"

namespace zoral::whitelist {
namespace {

class WhitelistFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("whitelist_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& text) {
    auto p = dir_ / name;
    std::ofstream(p) << text;
    return p.string();
  }
  std::filesystem::path dir_;
};

constexpr const char* kGlobal = R"(Whitelist:
  DOMAINS: [Example.COM, example.com, shared.org]
  hashes: {md5: [m1], sha1: [], sha256: [s256]}
  subjects: ["CN=Foo", "cn=foo", "ΣΑΣ"]
  ips: [1.2.3.4]
)";
constexpr const char* kLocal = R"(whitelist:
  domains: [shared.org, local.net]
  hashes: [[m2], [h1], []]
  issuers: [CN=Bar]
)";

TEST_F(WhitelistFiles, MergesAndLowerCasesSubjectsOnly) {
  auto w = WhitelistYml::from_files(file("g.yaml", kGlobal), file("l.yaml", kLocal));
  ASSERT_TRUE(w) << w.error().to_string();
  EXPECT_EQ(w->domains, (TextSet{"Example.COM", "example.com", "shared.org", "local.net"}));
  EXPECT_EQ(w->subjects, (TextSet{"cn=foo", "cn=bar", "σασ"}));  // every sigma maps to the small sigma
  EXPECT_EQ(w->hashes.md5, (TextSet{"m1", "m2"}));
  EXPECT_EQ(w->hashes.sha1, (TextSet{"h1"}));
  EXPECT_EQ(w->hashes.sha256, (TextSet{"s256"}));
}

TEST_F(WhitelistFiles, RefusesWithTheReaderErrors) {
  auto& logs = testing::LogCapture::get();
  struct Case {
    std::string name;
    std::optional<std::string> global, local;
    std::string error, logged;
  };
  std::string valid = file("valid.yaml", kLocal);
  for (const Case& c : std::initializer_list<Case>{
           {"neither path", std::nullopt, std::nullopt, "invalid type: unit value, expected struct WhitelistYml",
            "The local whitelist is not specified!"},
           {"global missing", dir_.string() + "/none.yaml", valid, "not found", ""},
           {"no whitelist key", file("nokey.yaml", "other: 1\n"), std::nullopt, "missing field `whitelist`",
            "Loaded global whitelist: "},
           {"both subjects and issuers", file("both.yaml", "whitelist: {domains: [], hashes: {md5: [], sha1: [], sha256: []}, subjects: [], issuers: []}\n"),
            std::nullopt, "duplicate field `subjects`", ""},
           {"missing subjects", file("nosub.yaml", "whitelist: {domains: [], hashes: {md5: [], sha1: [], sha256: []}}\n"),
            std::nullopt, "missing field `subjects`", ""},
           {"short hashes list", file("short.yaml", "whitelist: {domains: [], hashes: [[], []], subjects: []}\n"),
            std::nullopt, "expected struct Hashes with 3 elements", ""},
       }) {
    logs.clear();
    auto w = WhitelistYml::from_files(c.global, c.local);
    ASSERT_FALSE(w) << c.name;
    EXPECT_NE(w.error().to_string().find(c.error), std::string::npos) << c.name << ": " << w.error().to_string();
    EXPECT_TRUE(logs.contains(c.logged)) << c.name << ": " << logs.text();
  }
}

TEST_F(WhitelistFiles, OnlyLocalAndEmptyListsAreValid) {
  auto w = WhitelistYml::from_files(std::nullopt, file("l.yaml", kLocal));
  ASSERT_TRUE(w) << w.error().to_string();
  EXPECT_EQ(w->subjects, (TextSet{"cn=bar"}));
  auto e = WhitelistYml::from_files(
      file("e.yaml", "whitelist: {domains: [], hashes: {md5: [], sha1: [], sha256: []}, subjects: []}\n"), std::nullopt);
  ASSERT_TRUE(e) << e.error().to_string();
  EXPECT_TRUE(e->domains.empty());
}

TEST_F(WhitelistFiles, StartUpGoesOnWithAnEmptyWhitelist) {
  auto& logs = testing::LogCapture::get();
  logs.clear();
  auto h = load_at_startup(std::nullopt, std::nullopt);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->value.domains.empty());
  EXPECT_TRUE(logs.contains("Unable to load whitelist: invalid type: unit value, expected struct WhitelistYml")) << logs.text();
}

TEST_F(WhitelistFiles, CheckFileReadsOneFileQuietly) {
  auto& logs = testing::LogCapture::get();
  struct Case {
    std::string name, path, error;  // empty error: valid
  };
  for (const Case& c : std::vector<Case>{
           {"valid", file("ok.yaml", kLocal), ""},
           {"missing key", file("short.yaml", "whitelist:\n  domains: [a]\n"), "missing field `hashes`"},
           {"not yaml", file("bad.yaml", "whitelist: [\n"), "bad.yaml"},
           {"absent", (dir_ / "absent.yaml").string(), "absent.yaml"},
       }) {
    logs.clear();
    auto r = WhitelistYml::check_file(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().to_string();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_NE(r.error().to_string().find(c.error), std::string::npos) << c.name << ": " << r.error().to_string();
    }
    EXPECT_FALSE(logs.contains("whitelist")) << c.name << ": " << logs.text();
  }
}

}  // namespace
}  // namespace zoral::whitelist
