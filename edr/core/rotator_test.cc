#include "edr/core/rotator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "tests/support/temp_dir.h"

namespace travik {
namespace {

using test_support::TempDir;

TEST(NewLogFile, TakesNamesApart) {
  struct Case {
    std::string path, dir, name;
    int64_t index;
    std::string ext, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/var/log/agent/ep.log", "/var/log/agent", "ep", 0, ".log", ""},
           {"ep.3.gz", ".", "ep", 3, ".gz", ""},
           {"ep", ".", "ep", 0, "", ""},
           {"/x/notes.5.txt", "/x", "notes", 5, ".txt", ""},
           {"ep.-2.gz", ".", "ep", -2, ".gz", ""},
           {"ep.log.1", "", "", 0, "", "strconv.Atoi: parsing \"log\": invalid syntax"},
           {"ep.99999999999999999999.gz", "", "", 0, "",
            "strconv.Atoi: parsing \"99999999999999999999\": value out of range"},
       }) {
    auto f = NewLogFile(c.path);
    if (!c.error.empty()) {
      ASSERT_FALSE(f.ok()) << c.path;
      EXPECT_EQ(f.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(f.ok()) << c.path << ": " << f.error().message();
    EXPECT_EQ(f->dir, c.dir) << c.path;
    EXPECT_EQ(f->filename, c.name) << c.path;
    EXPECT_EQ(f->index, c.index) << c.path;
    EXPECT_EQ(f->ext, c.ext) << c.path;
  }
  EXPECT_EQ((LogFile{"/d", "ep", 0, ".log"}.GetPath()), "/d/ep.log");
  EXPECT_EQ((LogFile{"/d", "ep", 3, ".gz"}.GetPath()), "/d/ep.3.gz");
}

std::string Gunzip(const std::filesystem::path& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  std::string out;
  char buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

TEST(Rotator, CreationRemovesOlderLayoutOnly) {
  TempDir dir;
  dir.Write("ep.log.1", "old");
  dir.Write("ep_2023-01-01.log", "old");
  dir.Write("notes.txt", "keep");
  dir.Write("ep.2.gz", "keep");
  auto r = NewRotator(dir / "ep.log");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(std::filesystem::exists(dir / "ep.log.1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ep_2023-01-01.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "ep.2.gz"));
  EXPECT_TRUE(std::filesystem::exists(dir / "ep.log"));
  EXPECT_EQ((*r)->MaxSize(), 4194304);
  EXPECT_EQ((*r)->MaxLogCount(), 10);
  EXPECT_FALSE(NewRotator(dir / "ep.log.7").ok());
  EXPECT_FALSE(NewRotator(dir / "no-such-dir" / "ep.log").ok());
}

TEST(Rotator, ShiftsCompressedFilesAndDropsTheOldest) {
  TempDir dir;
  for (int i = 1; i <= 28; ++i) dir.Write("ep." + std::to_string(i) + ".gz", "gz" + std::to_string(i));
  dir.Write("notes.txt", "not ours");
  dir.Write("notes.5.txt", "not ours either");
  auto r = NewRotator(dir / "ep.log", {WithRotationSize(10), WithRotationCount(28)});
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE((*r)->Write("0123456789").ok());  // exactly the limit: no rotation yet
  EXPECT_FALSE(std::filesystem::exists(dir / "ep.29.gz"));
  ASSERT_TRUE((*r)->Write("x").ok());
  EXPECT_EQ(Gunzip(dir / "ep.1.gz"), "0123456789");
  EXPECT_EQ(test_support::ReadAll(dir / "ep.2.gz"), "gz1");
  EXPECT_EQ(test_support::ReadAll(dir / "ep.28.gz"), "gz27");
  EXPECT_FALSE(std::filesystem::exists(dir / "ep.29.gz"));
  EXPECT_EQ(test_support::ReadAll(dir / "ep.log"), "x");
  // Files of other logs stay, whatever their names look like.
  EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "notes.5.txt"));
}

// Under the usual umask the current log and the compressed ones are the
// agent's alone; a log an older agent left open to others is closed to them.
TEST(Rotator, LogFilesAreNotReadableByOthers) {
  const mode_t saved = ::umask(022);
  TempDir dir;
  auto left = dir.Write("other.log", "old entries\n");
  ::chmod(left.c_str(), 0644);
  auto r = NewRotator(dir / "ep.log", {WithRotationSize(4), WithRotationCount(3)});
  auto reopened = NewRotator(left);
  ::umask(saved);
  ASSERT_TRUE(r.ok() && reopened.ok());
  ASSERT_TRUE((*r)->Write("first-long-entry").ok());
  ASSERT_TRUE((*r)->Write("second-long-entry").ok());
  auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(dir / "ep.log"), 0600u);
  EXPECT_EQ(mode(dir / "ep.1.gz"), 0600u);
  EXPECT_EQ(mode(left), 0640u);
}

TEST(Rotator, AnEntryLargerThanTheLimitRotatesEachTime) {
  TempDir dir;
  auto r = NewRotator(dir / "ep.log", {WithRotationSize(4), WithRotationCount(3)});
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE((*r)->Write("first-long-entry").ok());
  ASSERT_TRUE((*r)->Write("second-long-entry").ok());
  EXPECT_EQ(test_support::ReadAll(dir / "ep.log"), "second-long-entry");
  EXPECT_EQ(Gunzip(dir / "ep.1.gz"), "first-long-entry");
  EXPECT_EQ(Gunzip(dir / "ep.2.gz"), "");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE((*r)->Write("more-long-entry").ok());
  EXPECT_TRUE(std::filesystem::exists(dir / "ep.3.gz"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ep.4.gz"));
}

TEST(Rotator, RestartCountsFromZero) {
  TempDir dir;
  dir.Write("ep.log", "previous run\n");
  auto r = NewRotator(dir / "ep.log", {WithRotationSize(20)});
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE((*r)->Write("0123456789").ok());
  EXPECT_EQ(test_support::ReadAll(dir / "ep.log"), "previous run\n0123456789");
}

}  // namespace
}  // namespace travik
