#include "core/logging/tracing_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/logging/dispatcher.h"
#include "core/logging/log.h"
#include "core/logging/panic.h"
#include "tests/support/temp_dir.h"

namespace zoral::logging {
namespace {

namespace fs = std::filesystem;

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Logging is set up once per process, so each case runs in a child; the child's report of what
// went wrong comes back on its standard error, which is kept in `<dir>/stderr`.
int run_in_child(const std::string& dir, const std::function<std::string()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int err = ::open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    std::string problem = body();
    if (!problem.empty()) std::fprintf(stderr, "CHECK FAILED: %s\n", problem.c_str());
    std::fflush(stderr);
    ::_exit(problem.empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LoggingSettings settings_for(const std::string& log_path, uint8_t log_verbose, uint8_t json_verbose) {
  LoggingSettings s;
  s.log_path = log_path;
  s.log_verbose = log_verbose;
  s.json_verbose = json_verbose;
  return s;
}

TEST(TracingConfig, EachOutputAppliesItsOwnThreshold) {
  test_support::TempDir dir("logging-test");
  std::string logs = dir.path().string() + "/a/b/logs";
  int status = run_in_child(dir.path().string(), [&]() -> std::string {
    int out = ::open((dir.path().string() + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto handles = tracing_config::init_with_stdout(2, settings_for(logs, 3, 1), out);
    if (!handles) return handles.error().to_string();
    if (handles->size() != 3) return "expected three handles";
    log::info("hello");
    log::event(Level::Info, "with field", {log::field("count", 3)});
    log::warn("a\nb");
    log::error("e {}", 1);
    log::debug("not taken");
    spdlog::info("from a library");
    spdlog::debug("not taken either");
    flush_all(std::chrono::seconds(10));
    return "";
  });
  ASSERT_EQ(status, 0) << read(dir.path().string() + "/stderr");

  EXPECT_EQ(read(dir.path().string() + "/stdout"), "<4> a\n<4> b\n<3> e 1\n");

  std::string text = read(logs + "/zoral.log");
  std::vector<std::string> endings = {" INFO Log rotation is DISABLED: log_rotation_enable = false\n",
                                      " INFO hello\n",
                                      " INFO with field count=3\n",
                                      " WARN a\nb\n",
                                      "ERROR e 1\n",
                                      " INFO from a library\n"};
  size_t at = 0;
  for (const auto& ending : endings) {
    size_t found = text.find(ending, at);
    ASSERT_NE(found, std::string::npos) << ending << " in:\n" << text;
    at = found + ending.size();
  }
  EXPECT_EQ(text.find("not taken"), std::string::npos);

  std::string json = read(logs + "/zoral.json");
  std::istringstream lines(json);
  std::string line;
  std::vector<nlohmann::ordered_json> records;
  while (std::getline(lines, line)) records.push_back(nlohmann::ordered_json::parse(line));
  ASSERT_EQ(records.size(), 1u) << json;
  std::vector<std::string> keys;
  for (const auto& [k, v] : records[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ts", "levelname", "levelno", "fingerprint", "msg", "name", "version"}));
  EXPECT_EQ(records[0]["msg"], "e 1");
  EXPECT_EQ(records[0]["levelname"], "ERROR");
  EXPECT_EQ(records[0]["name"], "logging::tracing_config_test");
}

TEST(TracingConfig, RotationNoticeAndFiles) {
  struct Case {
    std::optional<bool> enable;
    std::optional<uint64_t> size, count;
    std::string notice;
  };
  for (const Case& c : std::vector<Case>{
           {true, 100, 2, "<5> Log rotation is ENABLED\n"},
           {true, 100, std::nullopt,
            "<5> Log rotation is DISABLED: rotation_max_size_bytes and rotation_max_files_count must be set\n"},
           {false, 100, 2, "<5> Log rotation is DISABLED: log_rotation_enable = false\n"},
           {std::nullopt, std::nullopt, std::nullopt, "<5> Log rotation is DISABLED: log_rotation_enable = false\n"},
       }) {
    test_support::TempDir dir("logging-test");
    int status = run_in_child(dir.path().string(), [&]() -> std::string {
      int out = ::open((dir.path().string() + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      LoggingSettings s = settings_for(dir.path().string() + "/logs", 0, 0);
      s.log_rotation_enable = c.enable;
      s.rotation_max_size_bytes = c.size;
      s.rotation_max_files_count = c.count;
      auto handles = tracing_config::init_with_stdout(3, s, out);
      if (!handles) return handles.error().to_string();
      // Enough text to pass the size limit several times when rotation is on.
      for (int i = 0; i < 40; ++i) log::info("line {} of the rotation test", i);
      flush_all(std::chrono::seconds(10));
      return "";
    });
    ASSERT_EQ(status, 0) << read(dir.path().string() + "/stderr");
    std::string out = read(dir.path().string() + "/stdout");
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.notice);
    // Verbosity 0 takes nothing, yet both files exist.
    EXPECT_TRUE(fs::exists(dir.path().string() + "/logs/zoral.log"));
    EXPECT_TRUE(fs::exists(dir.path().string() + "/logs/zoral.json"));
    EXPECT_EQ(fs::file_size(dir.path().string() + "/logs/zoral.log"), 0u);
  }
}

// Log lines can carry command lines: under the usual umask neither the files nor the
// directories the engine makes are readable by others, and ones left open by an older run
// are tightened.
TEST(TracingConfig, LogsAreNotOpenToOthers) {
  auto mode = [](const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffffu;
  };
  for (bool left_open : {false, true}) {
    test_support::TempDir dir("logging-test");
    std::string logs = dir.path().string() + "/var/logs";
    if (left_open) {
      fs::create_directories(logs);
      std::ofstream(logs + "/zoral.log") << "old\n";
      ASSERT_EQ(::chmod(logs.c_str(), 0755), 0);
      ASSERT_EQ(::chmod((logs + "/zoral.log").c_str(), 0644), 0);
    }
    int status = run_in_child(dir.path().string(), [&]() -> std::string {
      ::umask(022);
      int out = ::open((dir.path().string() + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      LoggingSettings s = settings_for(logs, 3, 3);
      s.log_rotation_enable = true;
      s.rotation_max_size_bytes = 100;
      s.rotation_max_files_count = 2;
      auto handles = tracing_config::init_with_stdout(0, s, out);
      if (!handles) return handles.error().to_string();
      // Each flush is one write, and a write that finds the file full rotates it first.
      for (int i = 0; i < 4; ++i) {
        log::info("line {} of a rotating log, long enough to fill the file: {}", i, std::string(100, 'x'));
        flush_all(std::chrono::seconds(10));
      }
      return "";
    });
    ASSERT_EQ(status, 0) << read(dir.path().string() + "/stderr");
    if (!left_open) {
      EXPECT_EQ(mode(dir.path().string() + "/var"), 0750u);
    }
    EXPECT_EQ(mode(logs), 0750u) << left_open;
    for (std::string name : {"zoral.log", "zoral.log.1", "zoral.json", "zoral.json.1"}) {
      EXPECT_EQ(mode(logs + "/" + name), 0640u) << name << " " << left_open;
    }
  }
}

TEST(TracingConfig, WithoutLogPathOnlyStandardOutput) {
  test_support::TempDir dir("logging-test");
  int status = run_in_child(dir.path().string(), [&]() -> std::string {
    int out = ::open((dir.path().string() + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto handles = tracing_config::init_with_stdout(3, settings_for("", 5, 5), out);
    if (!handles) return handles.error().to_string();
    if (handles->size() != 1) return "expected one handle";
    auto again = tracing_config::init_with_stdout(3, settings_for("", 5, 5), out);
    if (again || again.error().to_string() != "failed to set global default subscriber") return "second init accepted";
    flush_all(std::chrono::seconds(10));
    return "";
  });
  ASSERT_EQ(status, 0) << read(dir.path().string() + "/stderr");
  EXPECT_EQ(read(dir.path().string() + "/stdout"), "<5> Log rotation is DISABLED: log_rotation_enable = false\n");
  EXPECT_FALSE(fs::exists(dir.path().string() + "/zoral.log"));
}

TEST(TracingConfig, StartFailures) {
  test_support::TempDir dir("logging-test");
  std::ofstream(dir.path().string() + "/file") << "x";
  int status = run_in_child(dir.path().string(), [&]() -> std::string {
    auto handles = tracing_config::init_with_stdout(0, settings_for(dir.path().string() + "/file/logs", 1, 1), STDOUT_FILENO);
    if (handles) return "accepted a log dir below a file";
    std::string text = handles.error().to_string();
    if (text.rfind("Unable to create log dir.: Os { code: 20", 0) != 0) return text;
    return "";
  });
  EXPECT_EQ(status, 0) << read(dir.path().string() + "/stderr");
}

void chain_hooks() {
  PanicHook previous = take_hook();
  log_panics::init();
  PanicHook logging_hook = take_hook();
  set_hook([previous, logging_hook](const PanicInfo& info) {
    previous(info);
    logging_hook(info);
  });
}

TEST(LogPanics, PanicIsPrintedThenLogged) {
  test_support::TempDir dir("logging-test");
  int status = run_in_child(dir.path().string(), [&]() -> std::string {
    auto handles = tracing_config::init_with_stdout(0, settings_for(dir.path().string() + "/logs", 5, 5), STDOUT_FILENO);
    if (!handles) return handles.error().to_string();
    chain_hooks();
    std::thread named([] {
      set_current_thread_name("Listener");
      run_catching_panics([] { panic("boom " + std::to_string(42)); });
    });
    named.join();
    std::thread unnamed([] { run_catching_panics([] { panic("quiet"); }); });
    unnamed.join();
    flush_all(std::chrono::seconds(10));
    return "";
  });
  ASSERT_EQ(status, 0);
  std::string err = read(dir.path().string() + "/stderr");
  EXPECT_NE(err.find("thread 'Listener' panicked at 'boom 42', logging/tracing_config_test.cc:"), std::string::npos)
      << err;
  std::string text = read(dir.path().string() + "/logs/zoral.log");
  EXPECT_NE(text.find("ERROR thread 'Listener' panicked at 'boom 42': logging/tracing_config_test.cc:"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nstack backtrace:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("thread 'unnamed' panicked at 'quiet'"), std::string::npos) << text;
  std::string json = read(dir.path().string() + "/logs/zoral.json");
  nlohmann::json first;
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("boom") != std::string::npos) first = nlohmann::json::parse(line);
  }
  EXPECT_EQ(first["name"], "log_panics");
  EXPECT_EQ(first["levelname"], "ERROR");
}

TEST(LogPanics, NothingLoggedWhenEveryOutputIsOff) {
  test_support::TempDir dir("logging-test");
  int status = run_in_child(dir.path().string(), [&]() -> std::string {
    auto handles = tracing_config::init_with_stdout(0, settings_for(dir.path().string() + "/logs", 0, 0), STDOUT_FILENO);
    if (!handles) return handles.error().to_string();
    chain_hooks();
    run_catching_panics([] { panic("silent"); });
    flush_all(std::chrono::seconds(10));
    return "";
  });
  ASSERT_EQ(status, 0);
  EXPECT_NE(read(dir.path().string() + "/stderr").find("thread 'main' panicked at 'silent'"), std::string::npos);
  EXPECT_EQ(fs::file_size(dir.path().string() + "/logs/zoral.log"), 0u);
  EXPECT_EQ(fs::file_size(dir.path().string() + "/logs/zoral.json"), 0u);
}

}  // namespace
}  // namespace zoral::logging
