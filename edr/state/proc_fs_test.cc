#include "edr/state/proc_fs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "edr/state/process_info.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace travik::state {
namespace {

TEST(ProcFs, StatFindsFieldsAfterTheLastParenthesis) {
  test_support::TempDir proc;
  std::filesystem::create_directories(proc / "7");
  proc.Write("7/stat", "7 (a) b (c) S 1 7 7 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0 12345 0 0\n");
  Stat st;
  ASSERT_TRUE(GetStat(proc.path(), 7, &st).ok());
  EXPECT_EQ(st.Comm, "(a) b (c)");
  EXPECT_EQ(st.State, 'S');
  EXPECT_EQ(st.Pgrp, 7);
  EXPECT_EQ(st.Starttime, 12345u);
  proc.Write("7/stat", "7 no parens");
  EXPECT_EQ(GetStat(proc.path(), 7, &st).error().message(), "failed to parse comm field");
}

TEST(ProcFs, SingleFileReadersFallBack) {
  test_support::TempDir proc;
  std::filesystem::create_directories(proc / "8/ns");
  std::filesystem::create_directories(proc / "8/attr");
  proc.Write("8/sessionid", "4294967295");
  std::filesystem::create_symlink("net:[4026531840]", proc / "8/ns/net");
  proc.Write("8/attr/current", "A:B:C:D:E");
  EXPECT_EQ(GetProcessSession(proc.path(), 8), -1);
  EXPECT_EQ(GetProcessSession(proc.path(), 9), -1);
  proc.Write("8/sessionid", "x");
  EXPECT_EQ(GetProcessSession(proc.path(), 8), 0);
  auto ns = ReadNamespacesFor(proc.path(), 8);
  EXPECT_EQ(ns.net(), 4026531840u);
  EXPECT_EQ(ns.mnt(), 0u);
  ProcessSecurityContext ctx(GetProcessSecurityContext(proc.path(), 8));
  EXPECT_EQ(ctx.User(), "A");
  EXPECT_EQ(ctx.Role(), "B");
  EXPECT_EQ(ctx.Domain(), "D");
  EXPECT_EQ(ctx.Level(), "E");
  EXPECT_EQ(ctx.Category(), "");
  EXPECT_EQ(ProcessSecurityContext("unconfined").User(), "unconfined");
  EXPECT_EQ(ProcessSecurityContext("unconfined").Role(), "");
}

TEST(PsProcessAdapter, ReadsALiveChildAndDropsTheDeletedSuffix) {
  test_support::TempDir dir;
  auto copy = dir / "sleeper";
  std::filesystem::copy_file("/bin/sleep", copy);
  pid_t pid;
  std::string path = copy.string();
  char* argv[] = {path.data(), const_cast<char*>("300"), nullptr};
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  std::filesystem::remove(copy);
  auto live = ProcFs().Open(pid);
  ASSERT_TRUE(live.ok());
  // The new image's arguments appear just after the spawn returns.
  for (int i = 0; i < 500 && ReadSmallFile(live->Dir() / "cmdline")->empty(); ++i) ::usleep(2000);
  auto a = NewPsProcessAdapter(*live);
  EXPECT_EQ(a.GetExe(), path);
  EXPECT_EQ(a.GetPPid(), getpid());
  EXPECT_EQ(a.GetCli(), path + " 300");
  EXPECT_EQ(a.GetEUid(), static_cast<int32_t>(geteuid()));
  EXPECT_GT(a.GetCreateTimeRaw(), 0);
  EXPECT_EQ(a.GetCreateTimeRaw() % 1'000'000'000, 0);
  ASSERT_TRUE(a.GetCreds().has_value());
  EXPECT_EQ(a.GetCreds()->euid(), static_cast<int32_t>(geteuid()));
  EXPECT_FALSE(a.GetEnv().empty());
  EXPECT_EQ(a.GetEnv().back(), ' ');  // the final NUL gives an empty last entry
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Gone: every getter falls back.
  EXPECT_EQ(a.GetPPid(), 0);
  EXPECT_EQ(a.GetEUid(), -1);
  EXPECT_EQ(a.GetCli(), "");
  EXPECT_EQ(a.GetCreateTimeRaw(), 0);
  EXPECT_FALSE(ProcFs().Open(0).ok());
}

TEST(EmptyProcessAdapter, AnswersFixedValues) {
  EmptyProcessAdapter e(42);
  EXPECT_EQ(e.GetPid(), 42);
  EXPECT_EQ(e.GetSessionId(), 0);
  EXPECT_EQ(e.GetSession(), -1);
  EXPECT_EQ(e.GetEUid(), -1);
  EXPECT_FALSE(e.GetNamespaces().has_value());
}

}  // namespace
}  // namespace travik::state
