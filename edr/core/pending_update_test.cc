#include "edr/core/pending_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <ostream>

#include "tests/support/temp_dir.h"

namespace travik {
namespace {

using test_support::ReadAll;
using test_support::TempDir;

TEST(PendingFileUpdate, CommitToAMissingDestinationMakesNoBackup) {
  TempDir dir;
  auto u = createPendingFileUpdate(dir.path(), dir / "config.json", "new");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->TmpFile.parent_path(), dir.path());
  EXPECT_EQ(u->TmpFile.filename().string().rfind("upd-", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(u->TmpFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(u->Commit().ok());
  EXPECT_EQ(ReadAll(dir / "config.json"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "config.json.bkp"));
  EXPECT_EQ(u->restoreBackup().error().message(), "Backup file is not exist");
}

TEST(PendingFileUpdate, BackupHoldsTheOldContents) {
  TempDir dir;
  dir.Write("config.json", "old");
  auto u = createPendingFileUpdate(dir.path(), dir / "config.json", "new");
  ASSERT_TRUE(u->Commit().ok());
  EXPECT_EQ(ReadAll(dir / "config.json"), "new");
  EXPECT_EQ(ReadAll(dir / "config.json.bkp"), "old");
  ASSERT_TRUE(u->Revert().ok());
  EXPECT_EQ(ReadAll(dir / "config.json"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir / "config.json.bkp"));
  ASSERT_TRUE(u->Cleanup().ok());
  EXPECT_FALSE(std::filesystem::exists(u->TmpFile));
}

TEST(PendingFileUpdate, WithoutBackupOverwritesInPlace) {
  TempDir dir;
  auto dest = dir.Write("filter.kql", "old contents that are longer");
  ::chmod(dest.c_str(), 0640);
  auto u = createPendingFileUpdate(dir.path(), dest, "new");
  u->StoreBackup = false;
  ASSERT_TRUE(u->Commit().ok());
  EXPECT_EQ(ReadAll(dest), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "filter.kql.bkp"));
  struct stat st {};
  ::stat(dest.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(PendingFileUpdate, ReplacesByRenameAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    bool backup;
    bool lose_new_contents;
    const char* expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"with backup", true, false, "new"},
           {"without backup", false, false, "new"},
           {"failed copy, with backup", true, true, "old"},
           {"failed copy, without backup", false, true, "old"},
       }) {
    TempDir dir;
    auto dest = dir.Write("config.json", "old");
    // A reader of the old file keeps the old bytes: the file is replaced, not rewritten.
    std::ifstream reader(dest);
    auto u = createPendingFileUpdate(dir.path(), dest, "new");
    u->StoreBackup = c.backup;
    if (c.lose_new_contents) std::filesystem::remove(u->TmpFile);
    EXPECT_EQ(u->Commit().ok(), !c.lose_new_contents) << c.name;
    EXPECT_EQ(ReadAll(dest), c.expected) << c.name;
    std::string seen;
    std::getline(reader, seen);
    EXPECT_EQ(seen, "old") << c.name;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << c.name;
    }
  }
}

// The umask reviewers run with.
class Umask022 {
 public:
  Umask022() : saved_(::umask(022)) {}
  ~Umask022() { ::umask(saved_); }

 private:
  mode_t saved_;
};

struct Owner {
  uid_t uid;
  mode_t mode;
  bool operator==(const Owner&) const = default;
};
Owner OwnerOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {static_cast<uid_t>(-1), 0};
  return {st.st_uid, static_cast<mode_t>(st.st_mode & 07777)};
}
std::ostream& operator<<(std::ostream& out, const Owner& o) { return out << "uid " << o.uid << " mode 0" << std::oct << o.mode; }

// The configuration holds the client key and the control password: under the
// usual umask a new file is 0600, a replaced one keeps its owner and mode, the
// backup is its owner's alone, and a restore gives back what the file had.
TEST(PendingFileUpdate, SecretsStayPrivateWhateverTheUmask) {
  Umask022 umask;
  const uid_t self = ::geteuid();
  const uid_t other = self == 0 ? 65534 : self;  // a change of owner needs root
  struct Case {
    std::string name;
    std::optional<Owner> before;
    std::optional<Owner> left_bkp;  // a backup an earlier apply left
    Owner after, bkp;
  };
  for (const Case& c : std::vector<Case>{
           {"new file", std::nullopt, std::nullopt, {self, 0600}, {}},
           {"private file", Owner{self, 0600}, std::nullopt, {self, 0600}, {self, 0600}},
           {"group-readable file of another owner", Owner{other, 0640}, std::nullopt, {other, 0640}, {other, 0600}},
           {"world-readable backup left behind", Owner{self, 0600}, Owner{self, 0644}, {self, 0600}, {self, 0600}},
       }) {
    TempDir dir;
    const auto dest = dir / "config.json";
    if (c.before) {
      dir.Write("config.json", "old");
      ASSERT_EQ(::chown(dest.c_str(), c.before->uid, static_cast<gid_t>(-1)), 0) << c.name;
      ASSERT_EQ(::chmod(dest.c_str(), c.before->mode), 0) << c.name;
    }
    if (c.left_bkp) {
      auto bkp = dir.Write("config.json.bkp", "older");
      ASSERT_EQ(::chmod(bkp.c_str(), c.left_bkp->mode), 0) << c.name;
    }
    auto u = createPendingFileUpdate(dir.path(), dest, "new");
    ASSERT_TRUE(u->Commit().ok()) << c.name;
    EXPECT_EQ(ReadAll(dest), "new") << c.name;
    EXPECT_EQ(OwnerOf(dest), c.after) << c.name;
    if (!c.before) continue;
    EXPECT_EQ(OwnerOf(dir / "config.json.bkp"), c.bkp) << c.name;
    ASSERT_TRUE(u->restoreBackup().ok()) << c.name;
    EXPECT_EQ(ReadAll(dest), "old") << c.name;
    EXPECT_EQ(OwnerOf(dest), *c.before) << c.name;
  }
}

TEST(PendingFileUpdate, BackupPathIsNormalised) {
  PendingFileUpdate u;
  u.DestPath = "/etc//morvane/agent/config.json";
  EXPECT_EQ(u.BackupPathFor(), "/etc/morvane/agent/config.json.bkp");
}

TEST(PendingUpdate, FailedCopyPutsEveryFileBack) {
  TempDir dir;
  dir.Write("a.json", "old a");
  dir.Write("b.json", "old b");
  auto group = createPendingUpdate(dir.path());
  ASSERT_TRUE(group.ok());
  EXPECT_EQ(group->tempDir.filename().string().rfind("config-update-", 0), 0u);
  // "a" sorts first; "b" fails while copying because its new contents vanished.
  auto a = createPendingFileUpdate(dir.path(), dir / "a.json", "new a");
  auto b = createPendingFileUpdate(dir.path(), dir / "b.json", "new b");
  std::filesystem::remove(b->TmpFile);
  group->filesUpdate[(dir / "a.json").string()] = *a;
  group->filesUpdate[(dir / "b.json").string()] = *b;
  auto applied = group->Apply();
  ASSERT_FALSE(applied.ok());
  EXPECT_NE(applied.error().message().find("No such file or directory"), std::string::npos);
  EXPECT_EQ(ReadAll(dir / "a.json"), "old a");
  EXPECT_EQ(ReadAll(dir / "b.json"), "old b");
}

TEST(PendingUpdate, FirstFailureTouchesNothingElse) {
  TempDir dir;
  dir.Write("a.json", "old a");
  dir.Write("b.json", "old b");
  auto group = createPendingUpdate(dir.path());
  auto a = createPendingFileUpdate(dir.path(), dir / "a.json", "new a");
  auto b = createPendingFileUpdate(dir.path(), dir / "b.json", "new b");
  std::filesystem::remove(a->TmpFile);
  group->filesUpdate[(dir / "a.json").string()] = *a;
  group->filesUpdate[(dir / "b.json").string()] = *b;
  EXPECT_FALSE(group->Apply().ok());
  EXPECT_EQ(ReadAll(dir / "a.json"), "old a");
  EXPECT_EQ(ReadAll(dir / "b.json"), "old b");
}

TEST(PendingUpdate, ApplyThenDiscard) {
  TempDir dir;
  dir.Write("config.json", "old config");
  auto group = createPendingUpdate(dir.path());
  auto config = createPendingFileUpdate(dir.path(), dir / "config.json", "new config");
  auto sign = createPendingFileUpdate(dir.path(), dir / "config.json.sig", "new sig");
  group->filesUpdate[(dir / "config.json").string()] = *config;
  group->filesUpdate[(dir / "config.json.sig").string()] = *sign;
  ASSERT_TRUE(group->Apply().ok());
  ASSERT_TRUE(group->Discard().ok());
  EXPECT_FALSE(std::filesystem::exists(config->TmpFile));
  EXPECT_FALSE(std::filesystem::exists(sign->TmpFile));
  EXPECT_FALSE(std::filesystem::exists(group->tempDir));
  EXPECT_EQ(ReadAll(dir / "config.json"), "new config");
  EXPECT_EQ(ReadAll(dir / "config.json.bkp"), "old config");
  EXPECT_EQ(ReadAll(dir / "config.json.sig"), "new sig");
  ASSERT_TRUE(group->LookupFile(dir / "config.json").ok());
  EXPECT_EQ(group->LookupFile(dir / "nope").error().message(), "Unable to lookup " + (dir / "nope").string());
}

TEST(PendingUpdate, FromFileReadsTheSource) {
  TempDir dir;
  auto src = dir.Write("downloaded", "payload");
  auto u = createPendingFileUpdateFromFile(dir.path(), dir / "dest", src);
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(ReadAll(u->TmpFile), "payload");
  EXPECT_FALSE(createPendingFileUpdateFromFile(dir.path(), dir / "dest", dir / "missing").ok());
}

}  // namespace
}  // namespace travik
