#include "core/whitelist/whitelist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "tests/support/engine/log_capture.h"
#include "tests/support/temp_dir.h"

namespace zoral::whitelist {
namespace {

class WhitelistFiles : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& text) { return tmp_.Write(name, text).string(); }
  test_support::TempDir tmp_{"whitelist-test"};
  const std::filesystem::path& dir_ = tmp_.path();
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
  EXPECT_TRUE(h->load()->domains.empty());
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

// Version k of a whitelist: every set names k, so a mix of two versions shows.
Whitelist version(int k) {
  Whitelist w;
  std::string tag = "v" + std::to_string(k);
  for (int i = 0; i < 100; ++i) w.domains.insert(tag + "-" + std::to_string(i) + ".example");
  w.hashes.md5 = {tag};
  w.hashes.sha1 = {tag};
  w.hashes.sha256 = {tag};
  w.subjects = {"cn=" + tag};
  return w;
}

// The version a whitelist is whole at, or -1 when its sets disagree.
int whole_version(const Whitelist& w) {
  if (w.hashes.md5.size() != 1 || w.domains.size() != 100) return -1;
  std::string tag = *w.hashes.md5.begin();
  if (w.hashes.sha1 != TextSet{tag} || w.hashes.sha256 != TextSet{tag} || w.subjects != TextSet{"cn=" + tag}) return -1;
  for (const std::string& d : w.domains) {
    if (d.rfind(tag + "-", 0) != 0) return -1;
  }
  return std::stoi(tag.substr(1));
}

TEST(WhitelistSnapshot, ReadersDuringReloadsSeeAWholeVersionAndNeverHoldAReloadUp) {
  WhitelistHandle handle = rules::make_snapshot_handle(version(0));
  constexpr int kReloads = 300;

  // A reader in the middle of a batch keeps its version while a reload publishes the next; the
  // reload does not wait for it.
  std::promise<void> taken, published;
  std::thread batch([&] {
    std::shared_ptr<const Whitelist> mine = handle->load();
    taken.set_value();
    published.get_future().wait();
    EXPECT_EQ(whole_version(*mine), 0);
    EXPECT_EQ(whole_version(*handle->load()), 1) << "the next batch sees the new version";
  });
  taken.get_future().wait();
  handle->publish(version(1));
  published.set_value();
  batch.join();

  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::vector<int> torn(4, 0), backwards(4, 0), reads(4, 0);
  for (size_t r = 0; r < torn.size(); ++r) {
    readers.emplace_back([&, r] {
      int last = 1;
      while (!done.load() || reads[r] == 0) {
        int v = whole_version(*handle->load());
        ++reads[r];
        if (v < 0) ++torn[r];
        else if (v < last) ++backwards[r];
        else last = v;
      }
    });
  }
  for (int k = 2; k <= kReloads; ++k) handle->publish(version(k));  // each built off to the side
  done = true;
  for (std::thread& t : readers) t.join();
  for (size_t r = 0; r < readers.size(); ++r) {
    EXPECT_GT(reads[r], 0);
    EXPECT_EQ(torn[r], 0) << "reader " << r << " saw a mix of two versions";
    EXPECT_EQ(backwards[r], 0) << "reader " << r << " went back to an older version";
  }
  EXPECT_EQ(whole_version(*handle->load()), kReloads);
}

}  // namespace
}  // namespace zoral::whitelist
