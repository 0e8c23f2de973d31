#include "core/plugin/solvane_forwarders.h"

#include <gtest/gtest.h>

#include <unordered_map>

#include "core/plugin/testing/stub_host.h"

namespace zoral::plugins {
namespace {

// A host holding the two verdict-cache tables as the host context does: keyed by PathKey.
class CacheHost : public testing::StubHost {
 public:
  std::unordered_map<types::PathKey, types::Expirable<types::SolvaneFile>, types::PathKeyHash> files;
  std::unordered_map<types::PathKey, types::SolvaneFileVerdictReport, types::PathKeyHash> verdicts;
  std::vector<std::string> expired_log;

  void expire(std::optional<SystemTime> now) {
    if (!now) return;
    std::erase_if(files, [&](const auto& kv) {
      if (!kv.second.validity.expired(*now)) return false;
      expired_log.push_back(kv.second.value.path);
      return true;
    });
  }
  std::vector<types::SolvaneFile> solvane_all_files(std::optional<SystemTime> now) override {
    expire(now);
    std::vector<types::SolvaneFile> out;
    for (const auto& [k, e] : files) out.push_back(e.value);
    return out;
  }
  std::optional<types::Expirable<types::SolvaneFile>> solvane_waiting_file(const types::PathKey& key,
                                                                           std::optional<SystemTime> now) override {
    expire(now);
    auto it = files.find(key);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::optional<types::SolvaneFileVerdictReport> solvane_file_verdict(const types::PathKey& key) const override {
    auto it = verdicts.find(key);
    if (it == verdicts.end()) return std::nullopt;
    return it->second;
  }
  void store_solvane_file_verdict(types::PathKey key, types::SolvaneFileVerdictReport record) override {
    verdicts.insert_or_assign(std::move(key), std::move(record));
  }
  void wait_for(std::string path, std::string sha1, types::Validity validity) {
    types::SolvaneFile f;
    f.path = path;
    f.hash.sha1 = sha1;
    files.insert_or_assign(types::PathKey::from_path(path, sha1), types::Expirable<types::SolvaneFile>{f, validity});
  }
};

using V = types::SolvaneFileVerdict;

TEST(SolvaneForwarders, VerdictLookupFoldsPathCaseAndQuotesButNotHash) {
  CacheHost host;
  solvane_set_file_verdict(host, "C:\\Users\\ÄDMIN\\Evil.EXE", "ABCDEF01", V::Delete);
  struct Case {
    std::string name, path, hash;
    bool found;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"same text", "C:\\Users\\ÄDMIN\\Evil.EXE", "ABCDEF01", true},
           {"small letters", "c:\\users\\ädmin\\evil.exe", "ABCDEF01", true},
           {"quoted", "\"C:\\Users\\ÄDMIN\\Evil.EXE\"", "ABCDEF01", true},
           {"hash in other case", "C:\\Users\\ÄDMIN\\Evil.EXE", "abcdef01", false},
           {"other path", "C:\\Users\\ÄDMIN\\Good.EXE", "ABCDEF01", false},
       }) {
    auto got = solvane_get_file_verdict(host, c.path, c.hash);
    ASSERT_EQ(got.has_value(), c.found) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->path, "C:\\Users\\ÄDMIN\\Evil.EXE") << c.name;
    EXPECT_EQ(got->sha1, "ABCDEF01") << c.name;
    EXPECT_FALSE(got->machine_id) << c.name;
    EXPECT_EQ(got->verdict, V::Delete) << c.name;
  }
}

TEST(SolvaneForwarders, ASecondVerdictForTheSameFileReplacesTheFirst) {
  CacheHost host;
  solvane_set_file_verdict(host, "/tmp/a", "01", V::Upload);
  solvane_set_file_verdict(host, "\"/TMP/A\"", "01", V::Delete);
  ASSERT_EQ(host.verdicts.size(), 1u);
  auto got = solvane_get_file_verdict(host, "/tmp/a", "01");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->verdict, V::Delete);
  EXPECT_EQ(got->path, "\"/TMP/A\"");
}

TEST(SolvaneForwarders, APathOfQuotesOnlyIsTheEmptyPath) {
  CacheHost host;
  solvane_set_file_verdict(host, "\"\"", "01", V::Upload);
  EXPECT_TRUE(solvane_get_file_verdict(host, "", "01"));
  EXPECT_FALSE(solvane_get_file_verdict(host, "", "02"));
}

TEST(SolvaneForwarders, WaitingFilesExpireOnlyWhenATimeIsGiven) {
  CacheHost host;
  host.wait_for("/bin/x", "aa", types::Validity::finite_for({1000, 0}, {60, 0}));  // until 1060
  host.wait_for("/bin/y", "bb", types::Validity::infinite());

  struct Step {
    std::string name;
    std::optional<SystemTime> now;
    bool x_found;
    std::size_t waiting;
  };
  for (const Step& s : std::initializer_list<Step>{
           {"no time removes nothing", std::nullopt, true, 2},
           {"deadline itself keeps it", SystemTime{1060, 0}, true, 2},
           {"later time removes it", SystemTime{1061, 0}, false, 1},
       }) {
    auto x = solvane_get_file(host, "/BIN/X", "aa", s.now);
    EXPECT_EQ(x.has_value(), s.x_found) << s.name;
    if (x) {
      EXPECT_EQ(x->value.path, "/bin/x") << s.name;
      EXPECT_TRUE(x->validity.finite) << s.name;
    }
    EXPECT_EQ(host.files.size(), s.waiting) << s.name;
  }
  EXPECT_EQ(host.expired_log, std::vector<std::string>{"/bin/x"});
  auto all = solvane_get_all_files(host, SystemTime{999999, 0});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].path, "/bin/y");
}

TEST(SolvaneForwarders, AHostWithoutTheCacheFindsNothing) {
  testing::StubHost host;
  solvane_set_file_verdict(host, "/tmp/a", "01", V::Upload);
  EXPECT_FALSE(solvane_get_file_verdict(host, "/tmp/a", "01"));
  EXPECT_FALSE(solvane_get_file(host, "/tmp/a", "01", SystemTime{1, 0}));
  EXPECT_TRUE(solvane_get_all_files(host, std::nullopt).empty());
}

}  // namespace
}  // namespace zoral::plugins
