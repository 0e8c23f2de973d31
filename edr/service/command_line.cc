// command_line.cc — flags to run options, then the chosen command.
#include "edr/service/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <thread>

#include "build_info.h"
#include "edr/core/config_file.h"
#include "edr/core/log.h"
#include "edr/core/log_output.h"
#include "edr/service/agent.h"
#include "edr/service/apply_config.h"
#include "edr/state/system_state.h"
#include "edr/version.h"

namespace travik {
namespace {

RunModeFlags ToFlag(const std::vector<std::string>& modes) {
  static const std::map<std::string, int64_t> kModes = {
      {"events", 1}, {"wp", 2}, {"sys", 4}, {"orderer", 8}, {"bpf", 16}, {"agent", 32}, {"filters", 64}};
  RunModeFlags flags;
  for (const auto& m : modes) {
    if (m.find(':') != std::string::npos || m.empty()) continue;
    if (m == "all") {
      flags.bits |= RunModeFlags::kAll;
      break;
    }
    if (auto it = kModes.find(m); it != kModes.end()) {
      flags.bits |= it->second;
    } else {
      log::Warn("Unknown debug mode: {}", m);
    }
  }
  return flags;
}

TestModeFlags ParseTestModes(const std::string& text) {
  TestModeFlags flags;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, ',')) {
    if (part == "comm") {
      flags.bits |= 1;
    } else if (part == "nf") {
      flags.bits |= 2;
    } else if (part == "audit") {
      flags.bits |= 4;
    } else if (part == "all") {
      flags.bits = std::numeric_limits<int64_t>::max();
      break;
    } else {
      log::Err("Unknown test mode: {}", part);
    }
  }
  return flags;
}

#ifdef TRAVIK_TEST_BUILD
// Test builds only: a trust anchor and host paths from the environment, so
// tests run a real agent in a temporary directory. Release builds have none
// of this; their anchor is the one built in.
std::string BareCertFromFile(const std::string& path) {
  std::ifstream in(path);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("-----", 0) != 0) out += line;
  }
  return out;
}
#endif

// What the command line fills: the core context's options and the agent's,
// the flags that are turned into options once a command runs, and the
// program's exit status.
struct Invocation {
  Context& core;
  AgentOptions agent;
  std::vector<std::string> debugModes;
  std::string hashMode = "sha1";
  bool autoYes = false;
  std::string testMode = "all";
  std::string socketPath;
  int status = 0;
};

// The options every run starts from; the agent's files where its host paths put them.
void SetDefaults(Invocation& in) {
  RunOptions& run = in.core.Run;
  run.UseGrpcShell = true;
  run.CheckDuplicates = true;
  run.BatchSize = 1024;
  run.MaxDiskCacheSize = 1024;
  RuntimeOptions& rt = in.core.Runtime;
  rt = RuntimeOptions(in.agent.Paths);
  rt.LogPath = in.agent.Paths.log_file;
  rt.MaxProcs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  rt.SystemHashMode.name = "sha1";
  rt.Log.LogFormat = "platform";
  in.agent.CodeSignCert = std::string(UnverifiedConfig::BuildCodeSignCertView());
  in.socketPath = in.agent.Paths.control_socket.string();
}

// Diagnostics of libraries go nowhere; the initial logger writes to stdout.
void StartInitialLogger() {
  LogOptions initial;
  initial.LogFormat = "default";
  initial.LogLevel = "info";
  initial.LogMaxSize = 4194304;
  initial.LogPath = "";
  log::SetGlobalLogger(NewAgentLogger(initial), true);
}

void AddRootFlags(CLI::App& app, Invocation& in) {
  RunOptions& run = in.core.Run;
  RuntimeOptions& rt = in.core.Runtime;
  app.set_help_flag("-h,--help", "help for travik");
  app.require_subcommand(0, 1);
  app.fallthrough();  // the root flags are valid after every command
  app.add_flag("--native-dns", run.UseNativeDNSResolver, "Allow connections and DNS resolving over IPv6");
  app.add_flag("--use-grpc-shell", run.UseGrpcShell, "Use GRPC shell implementation instead of WSS");
  app.add_flag("--check-duplicates", run.CheckDuplicates, "Check for machine ID duplicates")->group("");
  app.add_flag("-R,--record", run.RecordOnly, "Set agent to only record events");
  app.add_flag("--servers-health-check", run.CheckServers, "Check servers health before start");
  app.add_option("-B,--batch-size", run.BatchSize, "Max in-memory events before flush");
  app.add_option("-M,--max-cache-size", run.MaxDiskCacheSize, "Max event cache size on disk in megabytes");
  app.add_option("--disk-write-bound", run.DiskWriteBoundMs,
                 "Longest time in milliseconds a sealed batch of events stays in memory only")
      ->group("");
  app.add_flag("-y,--yes", in.autoYes, "Auto yes answers");
  app.add_flag("-i,--ignore-sign-errors", rt.DisableSignVerification, "Ignore signature errors")->group("");
  app.add_flag("-u,--disable-config-updates", rt.DisableAutoConfigUpdates, "Disable automatic config updates")
      ->group("");
  app.add_flag("-U,--disable-auto-updates", run.DisableAutoUpdates, "Disable automatic agent updates")->group("");
  app.add_flag("-x,--enable-profile", rt.EnableProfiling, "Enable profiling")->group("");
  app.add_option("-c,--config", rt.ConfigPath, "Config path");
  app.add_option("-t,--working-dir", rt.WorkingDir, "Working directory");
  app.add_option("-s,--config-sign", rt.ConfigSignPath, "Config signature path");
  app.add_option("-l,--log-path", rt.LogPath, "Log file");
  app.add_option("-p,--plugins-dir", rt.PluginsDir, "Set plugins directory");
  app.add_option("-j,--nproc", rt.MaxProcs, "Max proc usage");
  app.add_option("--hash-mode", in.hashMode, "Specify file hash mode, available: md5, sha1, sha256, sha512");
  app.add_option("-D,--debug", in.debugModes, "Debug")->delimiter(',')->group("");
  app.add_option("-E,--exclude-plugins", rt.ExcludePlugins, "Exclude plugins loading")->delimiter(',');
  app.add_flag("-N,--no-plugins", rt.DisablePlugins, "Disable plugins loading");
  app.add_option("--log-level", rt.Log.LogLevel, "Set log level [info|debug|verbose]");
  app.add_flag("-J,--no-stdout", rt.Log.LogNoStdout, "Disable logging to system journal");
  app.add_option("--log-format", rt.Log.LogFormat, "Set log foramt [default|platform]");
  app.add_option("--log-file-size", rt.Log.LogMaxSize, "Set log max size (in bytes)");
#ifdef TRAVIK_TEST_BUILD
  app.add_option("--control-socket", in.socketPath, "Control socket path (test build)")->group("");
  app.add_option("--machine-id-path", rt.MachineIdPath, "Machine id file (test build)")->group("");
  app.add_option("--filters-dir", rt.FiltersDir, "Filters directory (test build)")->group("");
  if (const char* anchor = std::getenv("TRAVIK_TEST_CODE_SIGN_CERT")) {
    in.agent.CodeSignCert = BareCertFromFile(anchor);
  }
#endif
}

// "run": the flags become options, then the agent runs until it is stopped.
void RunAgent(Invocation& in) {
  if (::geteuid() != 0) log::Fatal("You must be a root user to perform this command");
  Context& core = in.core;
  RuntimeOptions& rt = core.Runtime;
  in.agent.Paths.control_socket = in.socketPath;
  rt.Log.LogPath = rt.LogPath;
  rt.SystemHashMode.name = in.hashMode;
  for (const auto& d : in.debugModes) {
    if (d.rfind("plugin:", 0) == 0) rt.DebugPlugins.push_back(d.substr(7));
  }
  core.Run.Flags = ToFlag(in.debugModes);
  core.Program.Console->AutoYes = in.autoYes;
  core.InitSystemState(core.Run, [](HashType h) {
    return NewSystemState(static_cast<qor::xdr::endpoint::HashType>(h));
  });
  EndpointAgent agent(core, in.agent);
  auto r = agent.Run();
  log::Debug("Main run function exited");
  if (!r) {
    log::Err("{}", r.error().message());
    in.status = 1;
  }
}

void AddRunCommand(CLI::App& app, Invocation& in) {
  app.add_subcommand("run", std::string("Run ") + build::kProduct)->callback([&in] { RunAgent(in); });
}

void AddTestCommand(CLI::App& app, Invocation& in) {
  auto* test = app.add_subcommand("test", std::string("Test ") + build::kProduct + " functionality");
  test->add_option("-m,--mode", in.testMode, "Set test mode [all|comm]");
  test->callback([&in] {
    (void)ParseTestModes(in.testMode);
    log::Err("Test mode unavailable");
    in.status = 1;
  });
}

// "apply config <config> <signature>": verifies the pair and puts it in place.
void ApplyConfig(Invocation& in, CLI::App& command, const std::vector<std::string>& args) {
  if (args.size() < 2) {
    // Reported like any other argument error of the command line.
    std::cerr << "Error: " << fmt::format("requires at least {} arg(s), only received {}", 2, args.size()) << "\n"
              << command.help();
    in.status = 1;
    return;
  }
  const RuntimeOptions& rt = in.core.Runtime;
  auto applied = ApplyConfigFiles(args[0], args[1], {rt.ConfigPath, rt.ConfigSignPath}, in.agent.CodeSignCert);
  if (!applied) {
    const ApplyStep* step = applied.error().As<ApplyStep>();
    const std::string& text = applied.error().message();
    if (step && *step == ApplyStep::kSignatureFile) {
      std::cerr << fmt::format("Unable to commit signature update: {}\n", text);
    } else if (step && *step == ApplyStep::kConfigFile) {
      std::cerr << text << "\n";
    } else {
      std::cerr << fmt::format("Unable to apply config: {}\n", text);
    }
    in.status = 1;
    return;
  }
  std::cout << fmt::format("Config {} succsessfully applied\n", applied->ConfigId);
}

CLI::App* AddApplyCommand(CLI::App& app, Invocation& in) {
  auto* apply = app.add_subcommand("apply", "Apply some configurations");
  apply->require_subcommand(0, 1);
  auto* config = apply->add_subcommand("config", "Apply EDR configuration");
  config->description("Apply EDR configuration file");
  auto args = std::make_shared<std::vector<std::string>>();
  config->add_option("args", *args, "config <path to config> <path to signature>");
  config->callback([&in, config, args] { ApplyConfig(in, *config, *args); });
  return apply;
}

// The root's flags hold for every command, so each command's usage lists them
// too, not only its own few.
void ListRootFlagsInCommandUsage(CLI::App& app) {
  auto global = [&app] {
    std::vector<const CLI::Option*> flags;
    for (const CLI::Option* opt : app.get_options()) {
      if (!opt->get_group().empty() && opt != app.get_help_ptr()) flags.push_back(opt);
    }
    auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter());
    return formatter ? formatter->make_group("Global options", false, flags) : std::string();
  };
  std::vector<CLI::App*> pending = app.get_subcommands([](CLI::App*) { return true; });
  while (!pending.empty()) {
    CLI::App* command = pending.back();
    pending.pop_back();
    command->footer(global);
    for (CLI::App* sub : command->get_subcommands([](CLI::App*) { return true; })) pending.push_back(sub);
  }
}

void AddVersionCommand(CLI::App& app) {
  auto* version = app.add_subcommand("version", "Show version");
  auto args = std::make_shared<std::vector<std::string>>();
  version->add_option("args", *args);
  version->callback([args] {
    std::cerr << GetFullVersion() << "\n";
    if (!args->empty() && (*args)[0] == "full") {
      std::cout << "Certificate: " << UnverifiedConfig::BuildCodeSignCertView() << "\n";
    }
  });
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  // Before any thread exists, so every thread leaves signals to the signal task.
  BlockSignals();
  Context core;
  Invocation in{core, {}};
  SetDefaults(in);
  StartInitialLogger();
  if (::geteuid() != 0) log::Fatal("You must be a root user to perform this command");

  CLI::App app{"", "travik"};
  AddRootFlags(app, in);
  AddRunCommand(app, in);
  AddTestCommand(app, in);
  CLI::App* apply = AddApplyCommand(app, in);
  AddVersionCommand(app);
  ListRootFlagsInCommandUsage(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : 1;
  }
  // Commands without an action of their own print their usage.
  if (app.get_subcommands().empty()) {
    std::cout << app.help();
  } else if (apply->parsed() && apply->get_subcommands().empty()) {
    std::cout << apply->help();
  }
  log::Flush();
  return in.status;
}

}  // namespace travik
