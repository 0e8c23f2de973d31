// travikctl_test.cc — the control tool as an administrator runs it, without
// the agent: its command-line errors, what it sends over a real control socket
// served here, and its commands on the agent's files.
#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "ctl/legacy_cache/store_buffer.h"
#include "edr/pipeline/disk_queue.h"
#include "edr/pipeline/proto_encoder.h"
#include "ipc.grpc.pb.h"
#include "qor/xdr/api/solvane_service.pb.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"
#include "tests/ctl/run_ctl.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;
using ctl_test::RunCtl;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// A control socket that records every request and answers as told.
class RecordingAgent final : public proto::CtlService::Service {
 public:
  std::vector<std::string> calls;
  std::vector<int32_t> events;
  std::vector<std::string> modules;
  proto::UpdateCommand update;
  std::chrono::milliseconds delay{0};

  grpc::Status EnableEvents(grpc::ServerContext*, const proto::EnableEventsCommand* r,
                            proto::EnableEventsCommandResult*) override {
    return Record("EnableEvents", [&] { events.assign(r->events().begin(), r->events().end()); });
  }
  grpc::Status DisableEvents(grpc::ServerContext*, const proto::DisableEventsCommand* r,
                             proto::DisableEventsCommandResult*) override {
    return Record("DisableEvents", [&] { events.assign(r->events().begin(), r->events().end()); });
  }
  grpc::Status EnableModules(grpc::ServerContext*, const proto::EnableModulesCommand* r,
                             proto::EnableModulesCommandResult*) override {
    return Record("EnableModules", [&] { modules.assign(r->modules().begin(), r->modules().end()); });
  }
  grpc::Status SetNetworkIsolation(grpc::ServerContext*, const proto::SetNetworkIsolationCommand* r,
                                   proto::SetNetworkIsolationResult*) override {
    std::this_thread::sleep_for(delay);
    return Record(r->enabled() ? "Isolation on" : "Isolation off", [] {});
  }
  grpc::Status Update(grpc::ServerContext*, const proto::UpdateCommand* r, proto::UpdateCommandResult*) override {
    return Record("Update", [&] { update = *r; });
  }

 private:
  template <typename F>
  grpc::Status Record(const std::string& name, F f) {
    std::lock_guard lk(mu_);
    calls.push_back(name);
    f();
    return grpc::Status::OK;
  }
  std::mutex mu_;
};

class Travikctl : public ::testing::Test {
 protected:
  fs::path Agent(const std::string& rel) const { return root_ / "etc/morvane/agent" / rel; }
  fs::path Run(const std::string& rel) const { return root_ / "usr/share/morvane/agent/run" / rel; }

  void Serve() {
    fs::create_directories(Agent(""));
    grpc::ServerBuilder b;
    b.AddListeningPort("unix:" + Agent("agent-command.s").string(), grpc::InsecureServerCredentials());
    b.RegisterService(&agent_);
    server_ = b.BuildAndStart();
    ASSERT_TRUE(server_);
  }
  void TearDown() override {
    if (server_) server_->Shutdown(std::chrono::system_clock::now());
  }
  ctl_test::CtlRun Ctl(std::vector<std::string> args, uid_t uid = 0) {
    ctl_test::CtlOptions o;
    o.uid = uid;
    return RunCtl(root_.path(), std::move(args), o);
  }

  test_support::TempDir root_{"travikctl-root"};
  RecordingAgent agent_;
  std::unique_ptr<grpc::Server> server_;
};

TEST_F(Travikctl, CommandLineErrorsAndTheRootCheck) {
  ::chmod(root_.path().c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    uid_t uid;
    int status;
    std::string err;  // the whole of standard error, or its end for the date-stamped line
    std::string out;  // a part of standard output
  };
  const std::string denied =
      "Error: this command has to be run with superuser privileges (under the root user on most systems)\n";
  for (const Case& c : std::vector<Case>{
           {{"config"}, kNobody, 0, "", "Configure agent"},
           {{"net", "isolation"}, kNobody, 0, "Error: requires at least 1 arg(s), only received 0\n", ""},
           {{"net", "server"}, kNobody, 0, denied, ""},
           {{"status", "--json"}, kNobody, 0, denied, ""},
           {{"config", "events", "enable", "FileOpen"}, kNobody, 0, denied, ""},
           {{"agent", "update"}, kNobody, 0, denied, ""},
           {{"dump", "a", "b"}, kNobody, 0, "Error: accepts at most 1 arg(s), received 2\n", ""},
           {{"config", "apply", "x"}, 0, 0, "Error: requires at least 2 arg(s), only received 1\n", ""},
           {{"nosuch"}, 0, 0, "Error: unknown command \"nosuch\" for \"travikctl\"\n", ""},
           {{"net", "isolation", "ON"}, 0, 1, " Invalid argument: ON\n", ""},
           {{"net", "isolation", "maybe", "on"}, 0, 1, " Invalid argument: maybe\n", ""},
       }) {
    const auto r = Ctl(c.args, c.uid);
    const std::string name = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << name << "\n" << r.out << r.err;
    if (c.err.starts_with(" ")) {
      EXPECT_TRUE(r.err.ends_with(c.err)) << name << ": " << r.err;
      EXPECT_EQ(r.err.size(), 19 + c.err.size()) << "a date and time stamp first: " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << name;
    }
    EXPECT_NE(r.out.find(c.out), std::string::npos) << name << ": " << r.out;
  }
}

TEST_F(Travikctl, SendsExactlyTheIdsAndNamesTheArgumentsGive) {
  Serve();
  const auto* type = qor::xdr::endpoint::linux::EventType_descriptor();
  std::vector<int32_t> all = {10100};
  for (int i = 0; i < type->value_count(); ++i) all.push_back(type->value(i)->number());
  ASSERT_EQ(all.size(), 54u);
  struct Case {
    std::vector<std::string> args;
    std::string call;  // empty: nothing may be sent
    std::vector<int32_t> events;
    std::vector<std::string> out;
  };
  for (const Case& c : std::vector<Case>{
           {{"config", "events", "enable", "FileOpen,NetListen", "ProcessExec"}, "EnableEvents", {10100, 10301, 10200}, {}},
           {{"config", "events", "disable", "EVENT_TYPE_FILE_OPEN"}, "DisableEvents", {10100}, {}},
           {{"config", "events", "enable", "FileOpen,ALL,NetListen"}, "EnableEvents", all, {}},
           {{"config", "events", "enable", "FileOpen,FileOpen"}, "EnableEvents", {10100, 10100}, {}},
           {{"config", "events", "enable", "fileopen"}, "", {}, {"fileopen not found\n"}},
           {{"config", "events", "enable", "OPEN"}, "", {}, {"OPEN not found\nAlternative: EVENT_TYPE_FILE_OPEN\n"}},
           {{"config", "events", "enable"}, "", {}, {"Usage: travikctl config enable [EVENT]...\n\nPossible events:\n",
                                                       "FileOpen, EVENT_TYPE_FILE_OPEN\n"}},
       }) {
    agent_.calls.clear();
    agent_.events.clear();
    const auto r = Ctl(c.args);
    EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
    EXPECT_EQ(agent_.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
        << c.args.back();
    EXPECT_EQ(agent_.events, c.events) << c.args.back();
    for (const auto& text : c.out) EXPECT_NE(r.out.find(text), std::string::npos) << c.args.back() << ": " << r.out;
  }
  // The empty piece matches every name as an alternative.
  const auto empty_piece = Ctl({"config", "events", "enable", "a,,b"});
  EXPECT_NE(empty_piece.out.find("\n not found\n"), std::string::npos);
  EXPECT_NE(empty_piece.out.find("Alternative: EVENT_TYPE_USB_DEVICE_REMOVE"), std::string::npos);

  ASSERT_EQ(Ctl({"config", "modules", "enable", "procmon,audit"}).status, 0);
  EXPECT_EQ(agent_.modules, std::vector<std::string>{"procmon,audit"});
  EXPECT_EQ(Ctl({"config", "modules", "enable"}).out,
            "Usage: travikctl config module enable [MODULE]...\n\nPossible modules: [procmon fswatch firewall uprobe "
            "audit zoral]\n");

  agent_.calls.clear();
  EXPECT_EQ(Ctl({"net", "isolation", "on", "ignored"}).status, 0);
  EXPECT_EQ(Ctl({"net", "isolation", "off"}).status, 0);
  EXPECT_EQ(Ctl({"agent", "update"}).status, 0);
  EXPECT_EQ(agent_.calls, (std::vector<std::string>{"Isolation on", "Isolation off", "Update"}));
  EXPECT_TRUE(agent_.update.has_update_agent());

  root_.Write("cfg.json", "{}");
  ctl_test::CtlOptions o;
  o.cwd = root_.path();
  ASSERT_EQ(RunCtl(root_.path(), {"config", "apply", "--runtime", "cfg.json", "cfg.json.sig"}, o).status, 0);
  EXPECT_EQ(agent_.update.update_config_local().config_path(), (root_ / "cfg.json").string());
  EXPECT_EQ(agent_.update.update_config_local().signature_path(), (root_ / "cfg.json.sig").string());
}

TEST_F(Travikctl, RequestsShareOneDeadlineFromTheStart) {
  Serve();
  agent_.delay = 6s;
  const auto r = Ctl({"net", "isolation", "on"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Command error: rpc error: code = DeadlineExceeded"), std::string::npos) << r.out;
}

TEST_F(Travikctl, WithoutAnAgentRequestsFailAtOnceAndStatusIsInactive) {
  auto r = Ctl({"net", "isolation", "on"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("Command error: rpc error: code = Unavailable desc = ")) << r.out;
  r = Ctl({"status", "-c", "-vvv", "--bpf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Status: Inactive\n") << "no escape code into a file";
  r = Ctl({"status", "--json"});
  EXPECT_EQ(r.out, "{\n    \"Active\": false,\n    \"Status\": null,\n    \"Metrics\": null\n}\n\n");
  ctl_test::CtlOptions forced;
  forced.env["FORCE_COLOR"] = "1";
  EXPECT_EQ(RunCtl(root_.path(), {"status", "-c"}, forced).out, "Status: \x1b[31mInactive\x1b[0m\n");
  EXPECT_EQ(Ctl({"net", "server"}).out.rfind("Unable to read config: ", 0), 0u);
}

TEST_F(Travikctl, AppliesOnlyConfigurationsSignedUnderTheBuiltInCertificate) {
  fs::create_directories(root_ / "ca");
  fs::create_directories(root_ / "other");
  test_support::TestCa ca(root_ / "ca", "Test Code Signing CA");
  test_support::TestCa other(root_ / "other", "Someone Else");
  const auto signer = ca.Issue("signer", "Config Signer");
  const auto stranger = other.Issue("signer", "Config Signer");
  auto config = [&](const test_support::TestCert& by, const std::string& id) {
    const fs::path c = root_.Write(id + ".json", "{\"ServerHost\": \"mgmt-" + id + ".test\", \"ConfigId\": \"" + id +
                                                     "\", \"SignCert\": \"" + by.BareCert() + "\"}");
    root_.Write(id + ".json.sig", test_support::SignFile(by, c));
    return c.string();
  };
  ctl_test::CtlOptions o;
  o.env["TRAVIK_TEST_CODE_SIGN_CERT"] = ca.ca().cert_pem.string();
  fs::create_directories(Agent(""));
  auto apply = [&](const std::string& c) { return RunCtl(root_.path(), {"config", "apply", c, c + ".sig"}, o); };

  auto r = apply(config(signer, "cfg-1"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Config cfg-1 successfully applied\n"), std::string::npos) << r.out;
  r = apply(config(signer, "cfg-2"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(test_support::ReadAll(Agent("config.json.bkp")).find("cfg-1"), std::string::npos);
  EXPECT_NE(test_support::ReadAll(Agent("config.json.sig.bkp")), "");
  EXPECT_EQ(RunCtl(root_.path(), {"net", "server"}, o).out, "mgmt-cfg-2.test\n");

  r = apply(config(stranger, "cfg-3"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("Unable to apply cofnig: ", 0), 0u) << r.out;
  EXPECT_NE(test_support::ReadAll(Agent("config.json")).find("cfg-2"), std::string::npos);
  root_.Write("cfg-2.json", test_support::ReadAll(root_ / "cfg-2.json") + " ");
  EXPECT_EQ(apply((root_ / "cfg-2.json").string()).status, 1) << "a changed file no longer matches its signature";
}

qor::xdr::endpoint::Event EventOf(const std::string& id) {
  qor::xdr::endpoint::Event e;
  e.set_event_id(id);
  return e;
}

TEST_F(Travikctl, CacheDumpStatAndMigrate) {
  fs::create_directories(Run("evc2"));
  {
    auto q = travik::DiskQueue<qor::xdr::api::UploadEventsRequest>::Make(
        Run("evc2"), std::make_shared<travik::ProtoEncoder<qor::xdr::api::UploadEventsRequest>>());
    ASSERT_TRUE(q && (*q)->Open());
    for (const auto& ids : std::vector<std::vector<std::string>>{{"e1", "e2"}, {"e3"}}) {
      qor::xdr::api::UploadEventsRequest batch;
      for (const auto& id : ids) *batch.add_events() = EventOf(id);
      ASSERT_TRUE((*q)->Push(batch));
      std::this_thread::sleep_for(20ms);
    }
  }
  // The newer item file first, a file's events in their order.
  const fs::file_time_type now = fs::file_time_type::clock::now();
  fs::last_write_time(Run("evc2/item_0.dq"), now - 10s);
  fs::last_write_time(Run("evc2/item_1.dq"), now);
  auto r = Ctl({"dump", "--path", "/ignored"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const size_t e1 = r.out.find("\"e1\""), e2 = r.out.find("\"e2\""), e3 = r.out.find("\"e3\"");
  ASSERT_NE(e1, std::string::npos) << r.out;
  EXPECT_LT(e3, e1);
  EXPECT_LT(e1, e2);
  r = Ctl({"cache", "stat", "a", "b"});
  EXPECT_NE(r.out.find("Total events: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Total requests: 2\nAverage events per request: ~1.500000\n"), std::string::npos) << r.out;
  fs::create_directories(root_ / "empty");
  EXPECT_NE(Ctl({"cache", "stat", (root_ / "empty").string()}).out.find("No events found to complete stats"),
            std::string::npos);

  // The legacy cache as an older agent left it: two events around one that does not decode.
  fs::create_directories(Run("evc"));
  std::string segment;
  for (const std::string& data : {EventOf("old-1").SerializeAsString(), std::string("\xff\xff\xff", 3),
                                  EventOf("old-2").SerializeAsString()}) {
    const std::string payload = travik::ctl::legacy::EncodeStoreBuffer(data);
    for (int i = 0; i < 4; ++i) segment.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xff));
    segment += payload;
  }
  root_.Write("usr/share/morvane/agent/run/evc/0000000000001.dque", segment);
  root_.Write("usr/share/morvane/agent/.machine-id", "m-42");
  r = Ctl({"cache", "migrate"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Validating event 1 from old cache\nEvent 1 is corrupted: cannot be decoded\n"
                       "Validating event 2 from old cache\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Migrated 2 from 3 events\n"), std::string::npos) << r.out;
  r = Ctl({"cache", "dump"});
  EXPECT_NE(r.out.find("\"old-2\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"machineId\": \"m-42\""), std::string::npos) << r.out;
  EXPECT_NE(Ctl({"cache", "migrate"}).out.find("Migrated 0 from 0 events"), std::string::npos);
}

TEST_F(Travikctl, ClearCacheAndLogs) {
  root_.Write("usr/share/morvane/agent/run/evc/0000000000001.dque", "x");
  fs::create_directories(Run("evc/sub"));
  root_.Write("usr/share/morvane/agent/run/evc2/item_0.dq", "x");
  root_.Write("etc/qorep/event-cache/old", "x");
  auto r = Ctl({"clear", "cache"});
  EXPECT_EQ(r.out, Run("").string() + "/evc/0000000000001.dque\n" + (root_ / "etc/qorep/event-cache/old").string() +
                       "\nCache cleared\n");
  EXPECT_TRUE(fs::exists(Run("evc/sub")));
  EXPECT_TRUE(fs::exists(Run("evc2/item_0.dq")));

  root_.Write("var/log/morvane/agent/a.log", "x");
  root_.Write("var/log/morvane/agent/b/inner", "x");
  root_.Write("var/log/morvane/agent/c.log", "x");
  r = Ctl({"clear", "logs"});
  EXPECT_EQ(r.out.rfind("Error removing file " + (root_ / "var/log/morvane/agent/b").string(), 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("Logs cleared"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "var/log/morvane/agent/a.log"));
  EXPECT_TRUE(fs::exists(root_ / "var/log/morvane/agent/c.log"));
}

// Stand-ins for the service manager and the package manager that log their
// arguments, on the PATH of the tool.
class TravikctlPackages : public Travikctl {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "systmp");
    for (const char* tool : {"systemctl", "dpkg"}) {
      const fs::path script = root_.Write(std::string("bin/") + tool,
                                          std::string("#!/bin/sh\necho \"") + tool + " $*\" >> " +
                                              (root_ / "calls").string() + "\n");
      fs::permissions(script, fs::perms::owner_all);
    }
    fs::create_directories(root_ / "ca");
    ca_ = std::make_unique<test_support::TestCa>(root_ / "ca");
    options_.env["PATH"] = (root_ / "bin").string() + ":" + std::getenv("PATH");
    options_.env["TMPDIR"] = (root_ / "systmp").string();
    options_.env["TRAVIK_TEST_CODE_SIGN_CERT"] = ca_->ca().cert_pem.string();
  }
  // A zip of `files` (name → contents); a contents of "SIGN:x" is the signature of the entry x.
  fs::path Zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    fs::create_directories(root_ / "pkg");
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    for (const auto& [entry, contents] : files) {
      std::string data = contents;
      if (data.starts_with("SIGN:")) data = test_support::SignFile(ca_->ca(), root_ / "pkg" / data.substr(5));
      const fs::path file = root_.Write("pkg/" + entry, data);
      script += "z.write('" + file.string() + "','dir/" + entry + "')\n";
    }
    const fs::path zip = root_ / name;
    auto r = test_support::RunCommand({"python3", "-c", script + "z.close()\n", zip.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return zip;
  }
  std::string Calls() {
    const std::string calls = test_support::ReadAll(root_ / "calls");
    fs::remove(root_ / "calls");
    return calls;
  }
  ctl_test::CtlRun Ctl(std::vector<std::string> args) { return RunCtl(root_.path(), std::move(args), options_); }

  std::unique_ptr<test_support::TestCa> ca_;
  ctl_test::CtlOptions options_;
};

TEST_F(TravikctlPackages, UpdateInstallsOnlyVerifiedPackagesWhileTheServiceIsStopped) {
  const fs::path zip = Zip("update.zip", {{"a.deb", "package a"}, {"a.deb.sign", "SIGN:a.deb"},
                                          {"b.deb", "package b"}, {"b.deb.sig", "SIGN:b.deb"}, {"notes.txt", "x"}});
  root_.Write("tmp/.travikupdate", "ARG1=/old\n");
  auto r = Ctl({"update", zip.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Calls(), "systemctl stop travik\ndpkg -i ./a.deb ./b.deb\nsystemctl start travik\n");
  for (const char* line : {"Package: a.deb, signature is correct\n", "Package: b.deb, signature is correct\n",
                           "Skipping non-package file a.deb.sign\n", "Skipping non-package file update.zip\n",
                           "Installed 2 packages\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_TRUE(fs::is_empty(root_ / "systmp")) << "the working directory is gone";
  EXPECT_FALSE(fs::exists(root_ / "tmp/.travikupdate")) << "an installed update is done with";

  // A package without a signature: nothing installed, the service started again, the archive removed.
  const fs::path unsigned_zip = Zip("unsigned.zip", {{"c.deb", "package c"}});
  r = Ctl({"update", unsigned_zip.string()});
  EXPECT_NE(r.out.find("Failed to install update: signature not found for package c.deb: "), std::string::npos)
      << r.out;
  EXPECT_EQ(Calls(), "systemctl stop travik\nsystemctl start travik\n");
  EXPECT_FALSE(fs::exists(unsigned_zip));

  // A signature by another key fails; so does any package when no certificate is built in.
  const fs::path forged = Zip("forged.zip", {{"d.deb", "package d"}, {"d.deb.sig", "SIGN:a.deb"}});
  r = Ctl({"update", forged.string()});
  EXPECT_NE(r.out.find("Failed to install update: verification failed for package d.deb and signature "),
            std::string::npos) << r.out;
  EXPECT_EQ(Calls(), "systemctl stop travik\nsystemctl start travik\n");
  options_.env["TRAVIK_TEST_CODE_SIGN_CERT"] = "/dev/null";
  r = Ctl({"update", Zip("any.zip", {{"a.deb", "package a"}, {"a.deb.sign", "SIGN:a.deb"}}).string()});
  EXPECT_NE(r.out.find("Failed to install update: No certificate, refusing to install package a.deb"),
            std::string::npos) << r.out;
  EXPECT_EQ(Calls(), "systemctl stop travik\nsystemctl start travik\n");

  // Without an argument the marker names the archive.
  root_.Write("tmp/.travikupdate", "ARG1=/nowhere\nOTHER=x\n");
  r = Ctl({"update"});
  EXPECT_NE(r.out.find("Couldn't extract zip file: "), std::string::npos) << r.out;
}

TEST_F(TravikctlPackages, UninstallAndRestart) {
  EXPECT_EQ(Ctl({"uninstall", "extra", "words"}).status, 0);
  EXPECT_EQ(Calls(), "systemctl stop travik\nsystemctl stop travik\ndpkg -r travik-agent\n");
  EXPECT_EQ(Ctl({"restart"}).status, 0);
  EXPECT_EQ(Calls(), "systemctl stop travik\nsystemctl start travik\n");
  const fs::path script = root_.Write("fix.sh", "echo fixing $1 $2; exit 3\n");
  options_.cwd = root_.path();
  auto r = Ctl({"restart", script.string(), "a", "b"});
  EXPECT_NE(r.out.find("wd: " + root_.path().string() + ", executing script " + script.string() + " [a b]\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Error executing script: exit status 3\nfixing a b\n"), std::string::npos) << r.out;
  EXPECT_EQ(Calls(), "systemctl stop travik\nsystemctl start travik\n");
}

TEST_F(TravikctlPackages, BugReportKeepsSecretsOut) {
  root_.Write("etc/morvane/agent/config.json", "{\"ServerHost\": \"mgmt.test\", \"TlsClientKey\": \"SECRET-KEY-1\"}");
  root_.Write("var/log/morvane/agent/ep.log", "a log line\n");
  root_.Write("usr/share/morvane/agent/run/evc2/item_0.dq", "cached");
  const fs::path dir = root_ / "reports/new";
  auto r = Ctl({"bugreport", "--exclude-cache", dir.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Bug report successfully created: "), std::string::npos) << r.out;
  ASSERT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  const fs::path zip = fs::directory_iterator(dir)->path();
  EXPECT_EQ(fs::status(zip).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const auto listing = test_support::RunCommand(
      {"python3", "-c",
       "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\nprint(z.namelist())\nprint(z.read('config.json').decode())",
       zip.string()});
  EXPECT_NE(listing.output.find("'meta.json'"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("var/log/morvane/agent/ep.log"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("'travikctl.status'"), std::string::npos) << listing.output;
  EXPECT_EQ(listing.output.find("item_0.dq"), std::string::npos) << listing.output;
  EXPECT_EQ(listing.output.find("SECRET-KEY-1"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("\"TlsClientKey\": \"******\""), std::string::npos) << listing.output;
}

}  // namespace
