#include "ctl/command_tree.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <functional>
#include <iostream>
#include <map>
#include <memory>

#include "ctl/bugreport/bug_report.h"
#include "ctl/cache/cache_commands.h"
#include "ctl/common/output.h"
#include "ctl/config/config_commands.h"
#include "ctl/dashboard/dashboard.h"
#include "ctl/status/report.h"
#include "ctl/update/update_commands.h"
#include "edr/version.h"

namespace travik::ctl {
namespace {

using Args = std::vector<std::string>;

// What the parser needs of one command beyond CLI11's record.
struct Command {
  int min_args = 0;   // at least n; 0 never refuses
  int max_args = -1;  // at most n; -1 for no limit
  bool root = false;  // guarded by the root check
  std::function<int(const Args&)> run;  // none for a group, which prints its help
  std::shared_ptr<Args> args = std::make_shared<Args>();
};

class Tree {
 public:
  explicit Tree(CtlEnv& env) : env_(env), app_("", "travikctl") {
    app_.set_help_flag("-h,--help", "help for travikctl");
    app_.allow_extras();
    app_.set_version_flag("--version", [] { return GetFullVersion(); });
    Build();
  }

  int Run(int argc, char** argv) {
    try {
      app_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      std::cout << HelpOf(*Selected());
      return 0;
    } catch (const CLI::CallForVersion& e) {
      std::cout << e.what() << "\n";
      return 0;
    } catch (const CLI::ParseError& e) {
      PrintParserError(e.what());
      return 0;
    }
    CLI::App* leaf = Selected();
    if (leaf == &app_) {
      if (!app_.remaining().empty()) {
        PrintParserError(fmt::format("unknown command \"{}\" for \"travikctl\"", app_.remaining().front()));
      } else {
        std::cout << HelpOf(app_);
      }
      return 0;
    }
    const Command& cmd = commands_.at(leaf);
    if (!cmd.run) {
      std::cout << HelpOf(*leaf);
      return 0;
    }
    const int n = static_cast<int>(cmd.args->size());
    if (n < cmd.min_args) {
      PrintParserError(fmt::format("requires at least {} arg(s), only received {}", cmd.min_args, n));
      return 0;
    }
    if (cmd.max_args >= 0 && n > cmd.max_args) {
      PrintParserError(fmt::format("accepts at most {} arg(s), received {}", cmd.max_args, n));
      return 0;
    }
    if (cmd.root && ::geteuid() != 0) {
      PrintParserError(kErrAccessDenied);
      return 0;
    }
    return cmd.run(*cmd.args);
  }

 private:
  CLI::App* Selected() {
    CLI::App* at = &app_;
    for (auto subs = at->get_subcommands(); !subs.empty(); subs = at->get_subcommands()) at = subs.front();
    return at;
  }

  static std::string HelpOf(const CLI::App& app) { return app.help(); }

  CLI::App* Add(CLI::App& parent, const std::string& name, const std::string& help, Command cmd) {
    CLI::App* sub = parent.add_subcommand(name, help);
    sub->set_help_flag("-h,--help", "help for " + name);
    if (cmd.run) {
      sub->add_option("args", *cmd.args)->expected(0, -1);
    } else {
      sub->allow_extras();  // a group shows its help whatever follows
    }
    commands_[sub] = std::move(cmd);
    return sub;
  }
  static Command Group(bool root) {
    Command c;
    c.root = root;
    return c;
  }
  static Command Runs(bool root, std::function<int(const Args&)> run, int min_args = 0, int max_args = -1) {
    Command c;
    c.root = root;
    c.run = std::move(run);
    c.min_args = min_args;
    c.max_args = max_args;
    return c;
  }

  void Build() {
    CtlEnv& env = env_;
    CLI::App* status = Add(app_, "status", "Show agent status", Runs(true, [this, &env](const Args&) {
                             if (!statusOptions_.cli && !statusOptions_.json) {
                               startTUI(env, statusOptions_.interval);
                               return 0;
                             }
                             return PrintStatus(env, statusOptions_);
                           }));
    status->add_flag("-c,--cli", statusOptions_.cli, "Use CLI instead of tui");
    status->add_flag("-b,--bpf", statusOptions_.bpf, "Show BPF status");
    status->add_flag("-v,--verbose", statusOptions_.verbose, "Show more information");
    status->add_flag("-w,--vv", statusOptions_.vv, "Show even more information");
    status->add_flag("--json", statusOptions_.json, "Format output as JSON");
    status->add_option("-i,--interval", statusOptions_.interval, "Interval");

    CLI::App* config = Add(app_, "config", "Configure agent", Group(true));
    CLI::App* clear = Add(app_, "clear", "cleanup various items", Group(true));
    CLI::App* cache = Add(app_, "cache", "", Group(false));
    auto dump = [&env](const Args& a) { return CacheDump(env, a); };
    Add(app_, "dump", "Dump all events from cache", Runs(false, dump, 0, 1))
        ->add_option("--path", dumpPath_, "Path to cache");
    CLI::App* net = Add(app_, "net", "Network manipulation via running agent", Group(true));
    CLI::App* update = Add(app_, "update", "Update agent", Runs(false, [&env](const Args& a) {
                             return Update(env, a);
                           }));
    update->footer("Usage: travikctl update [<path to zip file>]");
    Add(app_, "uninstall", "Remove agent", Runs(false, [&env](const Args&) { return Uninstall(env); }));
    Add(app_, "restart", "Restart agent", Runs(false, [&env](const Args& a) { return Restart(env, a); }))
        ->footer("Usage: travikctl restart [script] [args]...");
    Add(app_, "bugreport", "Create bug report archive", Runs(true, [this, &env](const Args& a) {
          return BugReportCommand(env, a, excludeCache_);
        }))->add_flag("--exclude-cache", excludeCache_, "Do not collect cache into bug report");
    CLI::App* agent = Add(app_, "agent", "Agent control", Group(true));

    Add(*cache, "dump", "Dump all events from cache", Runs(false, dump, 0, 1))
        ->add_option("--path", dumpPath_, "Path to cache");
    Add(*cache, "migrate", "Migrate evc to evc2", Runs(false, [&env](const Args&) { return CacheMigrate(env); }));
    Add(*cache, "stat", "Calculate cache statistics", Runs(false, [&env](const Args& a) {
          return CacheStat(env, a);
        }));
    Add(*agent, "update", "Update agent to its expected version",
        Runs(true, [&env](const Args&) { return AgentUpdate(env); }));
    Add(*net, "isolation", "Isolate network", Runs(true, [&env](const Args& a) { return SetIsolation(env, a); }, 1));
    Add(*net, "server", "Show events destination server", Runs(true, [&env](const Args&) { return ShowServer(env); }));
    Add(*config, "apply", "Apply local config", Runs(true, [this, &env](const Args& a) {
          return ApplyConfig(env, a, applyConfigAtRuntime_);
        }, 2))->add_flag("--runtime", applyConfigAtRuntime_, "Reconfigure EDR in runtime");
    for (const char* kind : {"events", "modules"}) {
      const bool events = std::string_view(kind) == "events";
      CLI::App* group =
          Add(*config, kind, events ? "Configure events on agent" : "Configure modules on agent", Group(true));
      for (const bool enable : {false, true}) {
        const std::string what = events ? " events on agent" : " modules on agent";
        Add(*group, enable ? "enable" : "disable", (enable ? "Enable" : "Disable") + what,
            Runs(true, [&env, events, enable](const Args& a) {
              return events ? SwitchEvents(env, a, enable) : SwitchModules(env, a, enable);
            }));
      }
    }
    Add(*update, "query", "Show various update information", Runs(false, [&env](const Args&) {
          return UpdateQuery(env);
        }));
    Add(*clear, "cache", "Remove cached events", Runs(true, [&env](const Args&) { return ClearCache(env); }));
    Add(*clear, "logs", "Remove agent logs", Runs(true, [&env](const Args&) { return ClearLogs(env); }));
  }

  CtlEnv& env_;
  CLI::App app_;
  std::map<const CLI::App*, Command> commands_;
  StatusOptions statusOptions_;
  bool applyConfigAtRuntime_ = false;
  bool excludeCache_ = false;
  std::string dumpPath_;  // accepted and ignored: the cache comes from the argument
};

}  // namespace

int RunCommandLine(CtlEnv& env, int argc, char** argv) {
  Tree tree(env);
  return tree.Run(argc, argv);
}

}  // namespace travik::ctl
