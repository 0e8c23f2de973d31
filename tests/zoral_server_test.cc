// Starts the real zoral-server with settings in a temporary directory, talks to its text
// socket and stops it with interrupts.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/engine_load.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// How close behind the first a repeated request still counts as the same one (the server's).
constexpr std::chrono::milliseconds kRepeatWindow{2000};

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ZoralServerTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path().string();
    fs::create_directory(dir_ + "/cfg");
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string socket_path() const { return dir_ + "/zoral.sock"; }
  std::string flag_path() const { return dir_ + "/run.flag"; }
  std::string log_dir() const { return dir_ + "/logs"; }

  void write_settings(const std::string& extra_server = "", const std::string& extra_plugins = "",
                      const std::string& extra_engine = "") {
    std::ofstream(dir_ + "/cfg/default.toml") << "test = false\n"
                                              << "[logging]\nlog_path = \"" << log_dir()
                                              << "\"\nlog_verbose = 4\njson_verbose = 3\n"
                                              << "[core.engine]\ncontext_path = \"" << dir_ << "/ctx\"\n"
                                              << "whitelist_reload_interval = 60\nmigrations_tools_path = \"\"\n"
                                              << "long_batch_timeout = 1000\n" << extra_engine
                                              << "[core.engine.queue]\nglobal_in_memory_capacity = 1000\n"
                                              << "[core.engine.suricata]\n[core.engine.user_rules]\n"
                                              << "[core.server]\nsocket = \"" << socket_path() << "\"\n"
                                              << extra_server << "[plugins]\ndynsigma_skip_reload = true\n"
                                              << "mark_filters_skip_reload = true\n"
                                              << extra_plugins;
  }

  void start(std::vector<std::string> args = {}) {
    if (args.empty()) args = {"-vvv", "-c", dir_ + "/cfg"};
    args.insert(args.begin(), ZORAL_BIN);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::posix_spawn(&pid_, ZORAL_BIN, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // Status of the ended process (waits without bound for it; ctest's timeout guards the test).
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int connect_text_socket() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path().c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    timeval tv{10, 0};  // a missing reply fails the test instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }

  // Until the server accepts on its socket; false when it ended first.
  bool wait_for_socket() {
    for (;;) {
      struct stat st{};
      if (::stat(socket_path().c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        int fd = connect_text_socket();
        if (fd >= 0) {
          ::close(fd);
          return true;
        }
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Sends one line and returns the reply line.
  std::string command(int fd, const std::string& line) const {
    std::string out = line + "\n";
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "send failed";
    std::string reply;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
    return reply;
  }

  test_support::TempDir tmp_{"zoral-server-test"};
  std::string dir_;
  pid_t pid_ = -1;
};

TEST_F(ZoralServerTest, GracefulStopOnInterrupt) {
  write_settings("run_flag_file = \"" + flag_path() + "\"\n");
  std::ofstream(socket_path()) << "left by a killed run";
  start();
  ASSERT_TRUE(wait_for_socket()) << read(dir_ + "/stderr");

  struct stat st{};
  ASSERT_EQ(::stat(socket_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(fs::exists(flag_path()));

  // A client that stays connected does not hold up the stop.
  int client = connect_text_socket();
  ASSERT_GE(client, 0);
  ASSERT_EQ(::send(client, "heartbeat\n", 10, MSG_NOSIGNAL), 10);
  char reply[256];
  EXPECT_GT(::recv(client, reply, sizeof reply, 0), 0);

  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  EXPECT_EQ(wait_exit(), 0) << read(dir_ + "/stderr");
  ::close(client);

  EXPECT_FALSE(fs::exists(flag_path()));
  EXPECT_FALSE(fs::exists(socket_path())) << "a clean stop leaves no socket file behind";
  std::string log = read(log_dir() + "/zoral.log");
  EXPECT_NE(log.find(" INFO Log rotation is DISABLED: log_rotation_enable = false\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" INFO Shutdown requested, perform graceful shutdown\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" INFO Skipping dynsigma reload, dynsigma_skip_reload = true\n"), std::string::npos);
  std::string out = read(dir_ + "/stdout");
  EXPECT_NE(out.find("<5> Shutdown requested, perform graceful shutdown\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("<6>"), std::string::npos) << "debug records with -vvv";
  EXPECT_NE(read(log_dir() + "/zoral.json").find(R"("msg":"Shutdown requested, perform graceful shutdown")"),
            std::string::npos);
}

TEST_F(ZoralServerTest, TerminateBehavesAsInterruptAndKeepsAnOldFlag) {
  write_settings("run_flag_file = \"" + flag_path() + "\"\n");
  std::ofstream(flag_path()) << "";
  start();
  ASSERT_TRUE(wait_for_socket()) << read(dir_ + "/stderr");
  EXPECT_TRUE(fs::exists(flag_path()));
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_FALSE(fs::exists(flag_path()));
}

// Two requests together (a terminal's Ctrl-C beside the agent's SIGTERM) are one stop, which
// writes the state and ends normally.
TEST_F(ZoralServerTest, InterruptsTogetherStopOnceAndWriteTheState) {
  write_settings("run_flag_file = \"" + flag_path() + "\"\n", "", "shared_state_path = \"" + dir_ + "/shared.state\"\n");
  start();
  ASSERT_TRUE(wait_for_socket()) << read(dir_ + "/stderr");
  // Both signals are pending when the process goes on, so they reach it together; ordinary
  // signals of one kind would merge, hence one SIGINT and one SIGTERM.
  ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  ASSERT_EQ(::kill(pid_, SIGCONT), 0);
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_FALSE(fs::exists(flag_path()));
  EXPECT_TRUE(fs::exists(dir_ + "/shared.state"));
  std::string log = read(log_dir() + "/zoral.log");
  EXPECT_NE(log.find(" INFO Shutdown requested, perform graceful shutdown\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" INFO Shutdown requested again, graceful shutdown goes on\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("force exit"), std::string::npos) << log;
}

// Asked again well after the first request, while the stop still drains a backlog, the
// server ends at once with 130 and leaves the flag for the next start.
TEST_F(ZoralServerTest, ALaterSecondInterruptEndsAt130) {
  write_settings("run_flag_file = \"" + flag_path() + "\"\npb_socket = \"" + dir_ + "/pb.sock\"\n"
                 "shutdown_timeout_ms = 600000\n");
  // Room for the backlog.
  std::string settings = read(dir_ + "/cfg/default.toml");
  settings.replace(settings.find("global_in_memory_capacity = 1000"), 32, "global_in_memory_capacity = 1000000");
  std::ofstream(dir_ + "/cfg/default.toml") << settings;
  start();
  ASSERT_TRUE(wait_for_socket()) << read(dir_ + "/stderr");
  int fd = connect_text_socket();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(command(fd, "engine suspend"), R"({"status":"ok","result":{"state":"Suspending"}})");
  ASSERT_TRUE(test_support::QueueEngineBacklog(dir_ + "/pb.sock", "LOADED-HOST", 200000));
  EXPECT_EQ(command(fd, "engine resume").substr(0, 22), R"({"status":"ok","result)");
  ::close(fd);
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  std::this_thread::sleep_for(kRepeatWindow + std::chrono::milliseconds(500));
  // From another process, as an operator's: repeats from the process that started the server
  // never force its exit.
  const pid_t operator_pid = ::fork();
  if (operator_pid == 0) ::_exit(::kill(pid_, SIGINT) == 0 ? 0 : 1);
  int operator_status = -1;
  ASSERT_EQ(::waitpid(operator_pid, &operator_status, 0), operator_pid);
  ASSERT_EQ(operator_status, 0);
  EXPECT_EQ(wait_exit(), 130);
  EXPECT_TRUE(fs::exists(flag_path())) << "a forced exit leaves the flag for the next start";
  std::string log = read(log_dir() + "/zoral.log");
  EXPECT_NE(log.find(" INFO Shutdown requested, perform graceful shutdown\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" batches remaining\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" WARN Shutdown requested again, force exit\n"), std::string::npos) << log;
}

// The stop does not depend on the socket file: removed (or replaced by another server's) while
// the server runs, the accept still ends at the request.
TEST_F(ZoralServerTest, StopsWhenItsSocketFileIsGone) {
  write_settings();
  start();
  ASSERT_TRUE(wait_for_socket()) << read(dir_ + "/stderr");
  ASSERT_EQ(::unlink(socket_path().c_str()), 0);
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 3000 && ended == 0; ++i) {
    ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(ended, pid_) << "still serving a socket nobody can reach";
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ZoralServerTest, StartFailuresEndWith101) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::vector<std::string> args;
    std::string stderr_has;
    bool log_written;
  };
  for (const Case& c : std::vector<Case>{
           {"no default settings", [] {}, {}, "unable to parse default settings: ", false},
           {"default of unknown type",
            [&] { std::ofstream(dir_ + "/cfg/default.ini") << "x"; },
            {},
            "unable to parse default settings: ",
            false},
           {"wrong type",
            [&] {
              write_settings();
              std::ofstream(dir_ + "/cfg/local.toml") << "[logging]\nlog_verbose = 'loud'\n";
            },
            {},
            "invalid value: string \"loud\", expected u8 for key `logging.log_verbose`",
            false},
           {"unknown variant",
            [&] { write_settings("", "dynsigma_cache_mode = \"S3\"\n"); },
            {},
            "unknown variant `S3`, expected `local` or `s3`",
            false},
           {"s3 mode without its source",
            [&] { write_settings("", "dynsigma_cache_mode = \"s3\"\n"); },
            {},
            "missing config for dynsigma S3, required in S3 cache mode",
            true},
           {"flag directory missing",
            [&] { write_settings("run_flag_file = \"" + dir_ + "/missing/run.flag\"\n"); },
            {},
            "couldn't create " + dir_ + "/missing/run.flag: No such file or directory (os error 2)",
            true},
           {"export", [] {}, {"export"}, "not implemented: Export not implemented", false},
       }) {
    fs::remove_all(dir_ + "/cfg");
    fs::remove_all(log_dir());
    fs::create_directory(dir_ + "/cfg");
    c.prepare();
    std::vector<std::string> args = c.args.empty() ? std::vector<std::string>{"-vvv", "-c", dir_ + "/cfg"} : c.args;
    start(args);
    EXPECT_EQ(wait_exit(), 101) << c.name;
    std::string err = read(dir_ + "/stderr");
    EXPECT_NE(err.find(c.stderr_has), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(fs::exists(log_dir()), c.log_written) << c.name;
    if (c.log_written) {
      std::string log = read(log_dir() + "/zoral.log");
      EXPECT_NE(log.find("ERROR thread 'main' panicked at '" + c.stderr_has), std::string::npos) << c.name << log;
    }
  }
}

// Host contexts and the persistent state written at a graceful stop are what the next start
// reads; a context file that cannot be read is set aside, and the other hosts still load.
TEST_F(ZoralServerTest, ContextsAndStateSurviveARestart) {
  write_settings("", "", "shared_state_path = \"" + dir_ + "/shared.state\"\n");
  fs::create_directory(dir_ + "/ctx");
  std::ofstream(dir_ + "/ctx/bad.ctx") << "{\"inner\": garbage";
  std::ofstream(dir_ + "/ctx/good.ctx")
      << R"({"inner":{"V3":{"Linux":{"struct_version":"V1"}}},"plugins":{},"schema_version":"s"})";
  std::ofstream(dir_ + "/shared.state")
      << R"({"marks":[{"m":1}],"requests":[],"ip_addresses":{"A":{"K":["X"]}},"reports_counter":42,)"
         R"("solvane_verdicts":[],"live_config":{"disabled_signatures":{"Array":["S1"]}},"last_queue_dump_at":null})";

  const std::string events = R"( [{"Header":{}}])";
  for (int run = 0; run < 2; ++run) {
    start();
    ASSERT_TRUE(wait_for_socket()) << read(dir_ + "/stderr");
    int fd = connect_text_socket();
    ASSERT_GE(fd, 0);
    std::vector<std::string> hosts = run == 0 ? std::vector<std::string>{"A", "A", "bad", "good", "A"}
                                              : std::vector<std::string>{"A"};
    for (const std::string& host : hosts) {
      EXPECT_EQ(command(fd, "events lin_x cert " + host + events),
                R"({"status":"ok","result":{"host":")" + host + R"(","monitor":"lin_x","bytes_count":15,"cert_name":"cert"}})");
    }
    EXPECT_EQ(command(fd, "events too few}]"), R"({"status":"error","error":"Wrong number of arguments"})");
    ::close(fd);
    ASSERT_EQ(::kill(pid_, SIGINT), 0);
    ASSERT_EQ(wait_exit(), 0) << read(dir_ + "/stderr");
  }

  // Every host's context holds what its batches told it, through the stop and the next start.
  for (const std::string host : {"A", "good", "bad"}) {
    std::string ctx = read(dir_ + "/ctx/" + host + ".ctx");
    EXPECT_NE(ctx.find(R"({"inner":{"V3":{"Linux":{"struct_version":"V1",)"), std::string::npos) << ctx;
    EXPECT_NE(ctx.find(R"("machine_id":")" + host + R"(","hostname":"unknown","cert_name":"cert")"), std::string::npos) << ctx;
    EXPECT_NE(ctx.find(R"("processed_at":{"secs_since_epoch":)"), std::string::npos) << ctx;
  }
  // A context read back keeps the identifier of the build that made it.
  EXPECT_NE(read(dir_ + "/ctx/good.ctx").find(R"("schema_version":"s")"), std::string::npos);
  EXPECT_EQ(read(dir_ + "/ctx/bad.ctx.bad"), "{\"inner\": garbage");
  struct stat st{};
  ASSERT_EQ(::stat((dir_ + "/ctx/A.ctx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string state = read(dir_ + "/shared.state");
  EXPECT_EQ(state,
            R"({"marks":[{"m":1}],"requests":[],"ip_addresses":{"A":{"K":["X"]}},"reports_counter":42,)"
            R"("solvane_verdicts":[],"live_config":{"disabled_signatures":{"Array":["S1"]}},"last_queue_dump_at":null})");
  std::string log = read(log_dir() + "/zoral.log");
  EXPECT_NE(log.find("[machine_id: bad] Failed to load context \"" + dir_ + "/ctx/bad.ctx\" for host: "),
            std::string::npos) << log;
  EXPECT_NE(log.find("[machine_id: good] Loaded context from"), std::string::npos);
  EXPECT_NE(log.find("Loaded shared state from file: " + dir_ + "/shared.state"), std::string::npos);
  EXPECT_NE(log.find("Dumped shared state to: " + dir_ + "/shared.state"), std::string::npos);
}


// The descriptors of the process `pid`: the lowest number free (the next one it opens) and
// the highest number of a socket.
struct Descriptors {
  int lowest_free = 0, highest_socket = -1;
};
Descriptors descriptors_of(pid_t pid) {
  std::set<int> used;
  Descriptors d;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    int fd = std::stoi(e.path().filename().string());
    used.insert(fd);
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string().starts_with("socket:")) d.highest_socket = std::max(d.highest_socket, fd);
  }
  while (used.count(d.lowest_free)) ++d.lowest_free;
  return d;
}

// Running out of descriptors makes the server wait for connections to end, not stop serving.
TEST_F(ZoralServerTest, AcceptFailuresThatPassAreWaitedOut) {
  write_settings();
  start();
  ASSERT_TRUE(wait_for_socket()) << read(dir_ + "/stderr");
  // Connections that fill every gap below the highest socket, so that each holds a number below
  // the lowest free one; the probe of wait_for_socket has ended first.
  std::vector<int> held = {connect_text_socket()};
  ASSERT_GE(held[0], 0);
  for (int i = 0; i < 200 && command(held[0], "heartbeat").find(R"("listeners_count":1,)") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (;;) {
    int fd = connect_text_socket();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(command(fd, "ping"), R"({"status":"ok","result":{}})");
    held.push_back(fd);
    Descriptors d = descriptors_of(pid_);
    if (d.lowest_free > d.highest_socket) break;
    ASSERT_LT(held.size(), 64u);
  }
  rlimit old{};
  ASSERT_EQ(::prlimit(pid_, RLIMIT_NOFILE, nullptr, &old), 0);
  // No new descriptor can be had: the next connection cannot be accepted.
  rlimit none_left{static_cast<rlim_t>(descriptors_of(pid_).lowest_free), old.rlim_max};
  ASSERT_EQ(::prlimit(pid_, RLIMIT_NOFILE, &none_left, nullptr), 0);
  int waiting = connect_text_socket();  // queued by the kernel, not yet taken
  ASSERT_GE(waiting, 0);
  ASSERT_EQ(::send(waiting, "ping\n", 5, MSG_NOSIGNAL), 5);
  const std::string retrying = "text socket: accepting a connection failed, retrying: Too many open files";
  for (int i = 0; i < 500 && read(log_dir() + "/zoral.log").find(retrying) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(read(log_dir() + "/zoral.log").find(retrying), std::string::npos) << read(log_dir() + "/zoral.log");
  // A connection's end frees a descriptor below the limit: the waiting one is taken.
  ::close(held.back());
  held.pop_back();
  std::string reply;
  char c;
  while (::recv(waiting, &c, 1, 0) == 1 && c != '\n') reply += c;
  EXPECT_EQ(reply, R"({"status":"ok","result":{}})");
  ASSERT_EQ(::prlimit(pid_, RLIMIT_NOFILE, &old, nullptr), 0);
  EXPECT_EQ(command(waiting, "ping"), R"({"status":"ok","result":{}})");
  ::close(waiting);
  for (int fd : held) ::close(fd);
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(wait_exit(), 0);
}

TEST_F(ZoralServerTest, ConnectionsBeyondTheCapAreClosed) {
  write_settings();
  start();
  ASSERT_TRUE(wait_for_socket()) << read(dir_ + "/stderr");
  std::vector<int> open;
  for (int i = 0; i < 64; ++i) {
    int fd = connect_text_socket();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(command(fd, "ping"), R"({"status":"ok","result":{}})") << i;
    open.push_back(fd);
  }
  int over = connect_text_socket();
  ASSERT_GE(over, 0);
  const std::string refused = command(over, "ping");
  EXPECT_TRUE(refused.empty() || refused == "send failed") << "closed unanswered: " << refused;
  ::close(over);
  ::close(open.back());
  open.pop_back();
  // Once that connection's listener has ended there is room again.
  // A refused connection reads nothing or fails to send, depending on when it was closed.
  const std::string ok = R"({"status":"ok","result":{}})";
  std::string reply;
  for (int i = 0; i < 200 && reply != ok; ++i) {
    int fd = connect_text_socket();
    reply = command(fd, "ping");
    if (reply != ok) {
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      open.push_back(fd);
    }
  }
  EXPECT_EQ(reply, ok);
  for (int fd : open) ::close(fd);
  EXPECT_NE(read(log_dir() + "/zoral.log").find("text socket: 64 connections are served already, connection refused"),
            std::string::npos);
}

// Anyone on the network could feed or query the engine through a TCP address that is not the
// loopback's: the gRPC service is not served there.
TEST_F(ZoralServerTest, ATcpSocketBeyondLoopbackIsRefused) {
  write_settings("pb_socket = \"10.255.255.1:50051\"\n");
  start();
  ASSERT_TRUE(wait_for_socket()) << read(dir_ + "/stderr");
  int fd = connect_text_socket();
  EXPECT_EQ(command(fd, "ping"), R"({"status":"ok","result":{}})");
  ::close(fd);
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_NE(read(log_dir() + "/zoral.log")
                .find("ERROR Refusing pb_socket 10.255.255.1:50051: only a unix socket or a loopback address is served"),
            std::string::npos)
      << read(log_dir() + "/zoral.log");
}

}  // namespace
