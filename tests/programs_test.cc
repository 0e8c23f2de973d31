// Starts the three real programs and checks that each answers a version request.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct CommandResult {
  int status;
  std::string out;
};

CommandResult RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Programs, AnswerVersionRequest) {
  struct Case {
    std::string command, expected_prefix;
  };
  for (const Case& c : std::initializer_list<Case>{
           {std::string(TRAVIK_BIN) + " version 2>&1", "2.6.9."},
           {std::string(ZORAL_BIN) + " --version", "ZORAL: "},
           {std::string(TRAVIKCTL_BIN) + " --version", "2.6.9."},
       }) {
    CommandResult r = RunCommand(c.command);
    EXPECT_EQ(r.status, 0) << c.command;
    EXPECT_EQ(r.out.rfind(c.expected_prefix, 0), 0u) << c.command << ": " << r.out;
  }
}

}  // namespace
