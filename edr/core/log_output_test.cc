#include "edr/core/log_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "edr/core/log_capture_for_test.h"
#include "tests/support/temp_dir.h"

namespace travik {
namespace {

using test_support::ReadAll;
using test_support::TempDir;

// Logs one entry of each facade kind through a logger built from `options`,
// with the terminal streams pointed at files.
struct Outputs {
  std::string out, err, file;
};
Outputs LogThrough(LogOptions options, const TempDir& dir) {
  const auto out_path = dir / "stdout", err_path = dir / "stderr";
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  {
    auto previous = log::GlobalLogger();
    log::SetGlobalLogger(NewAgentLogger(options, {out, err}), true);
    log::Debug("debug entry");
    log::Info("info entry");
    log::Warn("warn entry");
    log::Err("error entry");
    log::SetGlobalLogger(previous, true);
  }
  ::close(out);
  ::close(err);
  Outputs o{ReadAll(out_path), ReadAll(err_path), ""};
  if (!options.LogPath.empty()) o.file = ReadAll(options.LogPath);
  return o;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LogOutput, LevelsPerSink) {
  struct Case {
    std::string level;
    bool debug_out, debug_file;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"info", false, false}, {"debug", true, true}, {"verbose", true, true}, {"other", true, false}}) {
    TempDir dir;
    LogOptions options;
    options.LogFormat = "default";
    options.LogLevel = c.level;
    options.LogPath = (dir / "ep.log").string();
    Outputs o = LogThrough(options, dir);
    EXPECT_EQ(Has(o.out, "debug entry"), c.debug_out) << c.level;
    EXPECT_EQ(Has(o.file, "debug entry"), c.debug_file) << c.level;
    EXPECT_TRUE(Has(o.out, "info entry") && Has(o.out, "warn entry")) << c.level;
    EXPECT_FALSE(Has(o.out, "error entry")) << c.level;
    EXPECT_TRUE(Has(o.err, "error entry")) << c.level;
    EXPECT_FALSE(Has(o.err, "info entry")) << c.level;
    EXPECT_TRUE(Has(o.file, "info entry") && Has(o.file, "error entry")) << c.level;
  }
}

TEST(LogOutput, LineFormats) {
  TempDir dir;
  LogOptions options;
  options.LogPath = (dir / "ep.log").string();
  options.LogFormat = "default";
  Outputs def = LogThrough(options, dir);
  // epoch seconds, level, logger, caller, message
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(def.out[0])));
  EXPECT_TRUE(Has(def.out, "\tinfo\ttravik.log_output_test\tcore/log_output_test.cc:")) << def.out;
  EXPECT_TRUE(Has(def.out, "\tinfo entry\n"));
  // Journal priority first, no time, the function written.
  for (std::string format : {"platform", "journald", "anything"}) {
    options.LogFormat = format;
    Outputs j = LogThrough(options, dir);
    EXPECT_EQ(j.out.rfind("<6>\ttravik.log_output_test\tcore/log_output_test.cc:", 0), 0u) << j.out;
    // The function by its short name, not the compiler's whole signature.
    EXPECT_TRUE(Has(j.out, "\ttravik::LogThrough\tinfo entry\n")) << j.out;
    EXPECT_EQ(j.err.rfind("<3>\t", 0), 0u) << j.err;
  }
  // The file: local ISO time with milliseconds and zone, upper-case level.
  std::string file = ReadAll(dir / "ep.log");
  ASSERT_GT(file.size(), 30u);
  EXPECT_EQ(file[4], '-');
  EXPECT_EQ(file[10], 'T');
  EXPECT_EQ(file[19], '.');
  EXPECT_TRUE(Has(file, "\tINFO\ttravik.log_output_test\t"));
  EXPECT_TRUE(Has(file, "\tERROR\t"));
}

TEST(LogOutput, NoStdoutRedirectsTheStreamsToTheLogFile) {
  TempDir dir;
  const auto log_path = dir / "ep.log";
  const auto console = dir / "console";
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    LogOptions options;
    options.LogNoStdout = true;
    options.LogPath = log_path.string();
    log::SetGlobalLogger(NewAgentLogger(options), true);
    log::Info("into the file");
    ::write(STDOUT_FILENO, "raw stdout\n", 11);
    log::Flush();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  std::string printed = ReadAll(console);
  EXPECT_TRUE(Has(printed, "Log redirected to " + log_path.string() + "\n"));
  std::string file = ReadAll(log_path);
  EXPECT_TRUE(Has(file, "Logging to stdout disabled by --no-stdout, output to " + log_path.string() + "\n"));
  EXPECT_TRUE(Has(file, "into the file"));
  EXPECT_TRUE(Has(file, "raw stdout"));
  EXPECT_FALSE(Has(printed, "into the file"));
}

TEST(LogOutput, NoStdoutWithoutAFileHasNoSink) {
  LogOptions options;
  options.LogNoStdout = true;
  options.LogPath = "";
  TempDir dir;
  int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  // The redirection fails on purpose: an empty path cannot be opened.
  LoggingCore core = NewLoggingCore(options, {out, out});
  ::close(out);
  EXPECT_TRUE(core.sinks.empty());
  EXPECT_TRUE(Has(ReadAll(dir / "out"), "Failed to open stdout log"));
}

TEST(LogOutput, RotatorErrorIsPrinted) {
  TempDir dir;
  LogOptions options;
  options.LogPath = (dir / "missing-dir" / "ep.log").string();
  int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT, 0600);
  int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  LoggingCore core = NewLoggingCore(options, {out, err});
  ::close(err);
  ::close(out);
  EXPECT_EQ(core.sinks.size(), 2u);
  EXPECT_EQ(ReadAll(dir / "err").rfind("Rotator creation error: ", 0), 0u);
}

TEST(LogOutput, InfoLevelDebugDisabled) {
  EXPECT_TRUE(IsInfoLevelDebugDisabled(log::Level::kInfo));
  EXPECT_TRUE(IsInfoLevelDebugDisabled(log::Level::kWarn));
  EXPECT_FALSE(IsInfoLevelDebugDisabled(log::Level::kDebug));
  EXPECT_FALSE(IsInfoLevelDebugDisabled(log::Level::kError));
}

}  // namespace
}  // namespace travik
