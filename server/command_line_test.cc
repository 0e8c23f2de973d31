#include "server/command_line.h"

#include <gtest/gtest.h>

namespace zoral::server {
namespace {

ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zoral-server");
  return parse_command_line(args);
}

TEST(CommandLine, ReadsOptionsAndModes) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const CommandLine&)> check;
  };
  for (const Case& c : std::vector<Case>{
           {{},
            [](const CommandLine& cl) {
              EXPECT_EQ(cl.config_dir, "/etc/zoral");
              EXPECT_FALSE(cl.use_orvoreg);
              EXPECT_EQ(cl.verbosity, 0);
              EXPECT_FALSE(cl.use_state);
              EXPECT_TRUE(std::holds_alternative<mode::RunServer>(cl.mode));
            }},
           {{"-vvv", "-c", "/x", "-r"},
            [](const CommandLine& cl) {
              EXPECT_EQ(cl.verbosity, 3);
              EXPECT_EQ(cl.config_dir, "/x");
              EXPECT_TRUE(cl.use_orvoreg);
            }},
           {{"-vvvvvvv"}, [](const CommandLine& cl) { EXPECT_EQ(cl.verbosity, 5); }},
           {{"--config_dir", "/y", "--orvoreg"}, [](const CommandLine& cl) { EXPECT_EQ(cl.config_dir, "/y"); }},
           {{"--use-state"},
            [](const CommandLine& cl) {
              EXPECT_TRUE(cl.use_state);
              EXPECT_FALSE(cl.state_file);
            }},
           {{"--use-state", "/s.json"}, [](const CommandLine& cl) { EXPECT_EQ(cl.state_file, "/s.json"); }},
           {{"process-log", "a.log", "b.log.gz", "-w"},
            [](const CommandLine& cl) {
              const auto& m = std::get<mode::ProcessLog>(cl.mode);
              EXPECT_EQ(m.inputs, (std::vector<std::string>{"a.log", "b.log.gz"}));
              EXPECT_TRUE(m.wait_for_stop);
            }},
           {{"process-json", "-h", "host1", "-m", "lin_proto", "events.json"},
            [](const CommandLine& cl) {
              const auto& m = std::get<mode::ProcessJson>(cl.mode);
              EXPECT_EQ(m.hostname, "host1");
              EXPECT_EQ(m.monitor, "lin_proto");
              EXPECT_EQ(m.input, "events.json");
            }},
           {{"check-events", "--monitor", "lin_proto", "e1.json", "e2.json"},
            [](const CommandLine& cl) {
              const auto& m = std::get<mode::CheckEvents>(cl.mode);
              EXPECT_EQ(m.inputs.size(), 2u);
              EXPECT_EQ(m.monitor, "lin_proto");
            }},
           {{"json-schema", "mark"},
            [](const CommandLine& cl) { EXPECT_EQ(std::get<mode::JsonSchema>(cl.mode).kind, SchemaKind::Mark); }},
           {{"json-schema", "host-context"},
            [](const CommandLine& cl) { EXPECT_EQ(std::get<mode::JsonSchema>(cl.mode).kind, SchemaKind::HostContext); }},
           {{"mitre-support"}, [](const CommandLine& cl) { EXPECT_TRUE(std::holds_alternative<mode::MitreSupport>(cl.mode)); }},
           {{"export"}, [](const CommandLine& cl) { EXPECT_TRUE(std::holds_alternative<mode::Export>(cl.mode)); }},
       }) {
    ParseOutcome out = parse(c.args);
    ASSERT_TRUE(out.command_line.has_value()) << testing::PrintToString(c.args) << out.output;
    c.check(*out.command_line);
  }
}

TEST(CommandLine, HelpVersionAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool to_stderr;
    std::string contains;
  };
  for (const Case& c : std::vector<Case>{
           {{"--version"}, 0, false, "ZORAL: Zoral Detection Engine (linux) 1.0.231\n"},
           {{"-V"}, 0, false, "ZORAL: Zoral Detection Engine (linux) 1.0.231\n"},
           {{"--help"}, 0, false, "Schema version: c7368e1e10c7504431ce1dc759e3bfa0a5be6908\n"},
           {{"-h"}, 0, false, "process-json"},
           {{"process-json", "--help"}, 0, false, "--hostname"},
           {{"json-schema", "Mark"}, 1, true, "Mark"},
           {{"json-schema"}, 1, true, "kind"},
           {{"--bogus"}, 1, true, "--bogus"},
           {{"-c"}, 1, true, "config_dir"},
           {{"process-json", "-m", "lin_proto", "e.json"}, 1, true, "hostname"},
       }) {
    ParseOutcome out = parse(c.args);
    EXPECT_FALSE(out.command_line.has_value()) << testing::PrintToString(c.args);
    EXPECT_EQ(out.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(out.to_stderr, c.to_stderr) << testing::PrintToString(c.args);
    EXPECT_NE(out.output.find(c.contains), std::string::npos) << testing::PrintToString(c.args) << out.output;
  }
  EXPECT_EQ(parse({"--version"}).output, "ZORAL: Zoral Detection Engine (linux) 1.0.231\n");
}

TEST(CommandLine, StateFileChoice) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> setting, expected;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "/cfg.state", "/cfg.state"},
           {{}, std::nullopt, std::nullopt},
           {{"--use-state"}, "/cfg.state", "/cfg.state"},
           {{"--use-state", "/cli.state"}, "/cfg.state", "/cli.state"},
           {{"process-log", "a.log"}, "/cfg.state", std::nullopt},
           {{"--use-state", "process-log", "a.log"}, "/cfg.state", "/cfg.state"},
           {{"--use-state", "/cli.state", "process-json", "-h", "h", "-m", "m", "f"}, "/cfg.state", "/cli.state"},
           {{"--use-state", "/cli.state", "check-events", "-m", "m", "f"}, "/cfg.state", std::nullopt},
       }) {
    ParseOutcome out = parse(c.args);
    ASSERT_TRUE(out.command_line.has_value()) << testing::PrintToString(c.args) << out.output;
    EXPECT_EQ(choose_state_file(*out.command_line, c.setting), c.expected) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace zoral::server
