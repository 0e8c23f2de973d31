// engine_process_test.cc — spawning, reaping and stopping real child processes.
#include "edr/plugins/zoral/engine_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace travik::zoral {
namespace {

using namespace std::chrono_literals;

TEST(EngineProcess, ReapsAnEndedChildOnceAndThenReportsItGone) {
  auto p = EngineProcess::Start("true", {}, {});  // looked up in the search path
  ASSERT_TRUE(p) << p.error().message();
  Result<EngineProcess::Poll> state = (*p)->Check();
  for (int i = 0; i < 500 && state && *state == EngineProcess::Poll::kRunning; ++i) {
    std::this_thread::sleep_for(10ms);
    state = (*p)->Check();
  }
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, EngineProcess::Poll::kReaped);
  EXPECT_TRUE(WIFEXITED((*p)->ExitStatus()));
  auto again = (*p)->Check();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "waitid: No child processes");
  EXPECT_EQ(*(*p)->Stop(1s), EngineProcess::Stopped::kAlreadyEnded);
}

TEST(EngineProcess, StartFailsForAMissingProgram) {
  auto p = EngineProcess::Start("/nonexistent/zoral-server", {"-vvv"}, {});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "fork/exec /nonexistent/zoral-server: No such file or directory");
}

TEST(EngineProcess, ArgumentsAndStreamsAreAsGiven) {
  test_support::TempDir dir;
  const std::string out = (dir / "out").string();
  auto p = EngineProcess::Start("/bin/sh", {"-c", "echo \"$0 $1\" > " + out + "; echo lost", "-vvv", "x y"}, {});
  ASSERT_TRUE(p);
  for (int i = 0; i < 500 && *(*p)->Check() == EngineProcess::Poll::kRunning; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE((*p)->Reaped());
  EXPECT_EQ(test_support::ReadAll(out), "-vvv x y\n");
}

// The engine reads settings from its environment, so it gets only what the agent chooses,
// not the agent's own variables; and it runs in a session of its own, out of the reach of a
// terminal's Ctrl-C that the agent answers by stopping it.
TEST(EngineProcess, EnvironmentIsExactlyAsGivenAndTheSessionIsItsOwn) {
  ASSERT_EQ(::setenv("APP_CORE.SERVER.SOCKET", "/tmp/elsewhere", 1), 0);
  auto p = EngineProcess::Start("sleep", {"60"}, {"PATH=/usr/bin:/bin", "APP_CORE.SERVER.SHUTDOWN_TIMEOUT_MS=4000"});
  ::unsetenv("APP_CORE.SERVER.SOCKET");
  ASSERT_TRUE(p) << p.error().message();
  const pid_t pid = (*p)->Pid();
  const std::string environ_file = "/proc/" + std::to_string(pid) + "/environ";
  std::string env;
  // Until the exec has replaced the forked copy's environment.
  for (int i = 0; i < 500 && env.find("SHUTDOWN") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    env = test_support::ReadAll(environ_file);
  }
  EXPECT_EQ(env, std::string("PATH=/usr/bin:/bin\0APP_CORE.SERVER.SHUTDOWN_TIMEOUT_MS=4000\0", 60));
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_NE(::getpgid(pid), ::getpgrp());
  EXPECT_EQ(*(*p)->Stop(5s), EngineProcess::Stopped::kTerminated);
}

TEST(EngineProcess, StopTerminatesThenKillsAChildThatIgnoresTerm) {
  // A child that ends on SIGTERM, even if the parent's threads block it.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto polite = EngineProcess::Start("sleep", {"60"}, {});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(polite);
  auto stopped = (*polite)->Stop(5s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, EngineProcess::Stopped::kTerminated);
  EXPECT_TRUE(WIFSIGNALED((*polite)->ExitStatus()));
  EXPECT_EQ(WTERMSIG((*polite)->ExitStatus()), SIGTERM);

  // A child that does not end on SIGTERM: SIGKILL after the grace period.
  auto hung = EngineProcess::Start("/bin/sh", {"-c", "trap '' TERM; exec sleep 60"}, {});
  ASSERT_TRUE(hung);
  std::this_thread::sleep_for(200ms);  // past the trap
  stopped = (*hung)->Stop(300ms);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, EngineProcess::Stopped::kKilled);
  EXPECT_EQ(WTERMSIG((*hung)->ExitStatus()), SIGKILL);
}

// Not a test of its own: the agent in the test below, run as a separate process.
TEST(EngineProcess, DISABLED_AgentThatStartsAnEngineAndWaits) {
  auto p = EngineProcess::Start("sleep", {"600"}, {});
  ASSERT_TRUE(p);
  std::printf("engine-pid %d\n", static_cast<int>((*p)->Pid()));
  std::fflush(stdout);
  for (;;) ::pause();
}

TEST(EngineProcess, AnAgentKilledOutrightTakesItsEngineAlong) {
  // The orphaned engine is handed to this process, so it can be waited for.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t agent = ::fork();
  ASSERT_GE(agent, 0);
  if (agent == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execl("/proc/self/exe", "engine_process_agent", "--gtest_also_run_disabled_tests",
            "--gtest_filter=EngineProcess.DISABLED_AgentThatStartsAnEngineAndWaits", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* lines = ::fdopen(out[0], "r");
  pid_t engine = -1;
  char line[512];
  while (engine < 0 && std::fgets(line, sizeof line, lines)) {
    int pid;
    if (std::sscanf(line, "engine-pid %d", &pid) == 1) engine = pid;
  }
  std::fclose(lines);
  ::kill(agent, SIGKILL);
  int status = 0;
  ::waitpid(agent, &status, 0);
  ASSERT_GT(engine, 0) << "the agent did not start its engine";

  pid_t ended = 0;
  for (int i = 0; i < 3000 && ended == 0; ++i) {
    ended = ::waitpid(engine, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(10ms);
  }
  if (ended == 0) {
    ::kill(engine, SIGKILL);
    ::waitpid(engine, &status, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(ended, engine) << "the engine outlived its agent";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace travik::zoral
