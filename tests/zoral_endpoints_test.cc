// Starts the real zoral-server and talks to both of its fronts: every text command over the
// text socket, every gRPC method over the unix socket with the generated client, and the
// hand-out of report files dropped into the reports directory.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/client_unary_call.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "qor/xdr/zoral/zoral_service.grpc.pb.h"
#include "tests/support/temp_dir.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // ProcessEventRequest.event

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace zpb = ::qor::xdr::zoral;
using google::protobuf::Empty;
using google::protobuf::StringValue;

class ZoralEndpointsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path().string();
    fs::create_directory(dir_ + "/cfg");
    write_whitelist("known.example");
    std::ofstream(dir_ + "/cfg/default.toml")
        << "test = false\n[logging]\nlog_path = \"" << dir_ << "/logs\"\nlog_verbose = 4\njson_verbose = 3\n"
        << "[core.engine]\ncontext_path = \"" << dir_ << "/ctx\"\n"
        << "whitelist_reload_interval = 3600\nmigrations_tools_path = \"\"\nlong_batch_timeout = 1000\n"
        << "whitelist_global_path = \"" << whitelist() << "\"\n"
        << "[core.engine.queue]\nglobal_in_memory_capacity = 100000\n"
        << "[core.engine.suricata]\n[core.engine.user_rules]\n"
        << "[core.server]\nsocket = \"" << text_socket() << "\"\npb_socket = \"" << pb_socket() << "\"\n"
        << "[plugins]\ndynsigma_skip_reload = true\nmark_filters_skip_reload = true\n"
        << "[plugins.reporting.file]\nreports_dir = \"" << reports() << "\"\n";
    std::vector<std::string> args = {ZORAL_BIN, "-vvv", "-c", dir_ + "/cfg"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::posix_spawn(&pid_, ZORAL_BIN, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(wait_until_serving());
    channel_ = grpc::CreateChannel("unix:" + pb_socket(), grpc::InsecureChannelCredentials());
    stub_ = zpb::ZoralService::NewStub(channel_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGINT);
      int status = 0;
      for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string text_socket() const { return dir_ + "/zoral.sock"; }
  std::string pb_socket() const { return dir_ + "/pb/zoral-pb.sock"; }  // parent made by the server
  std::string reports() const { return dir_ + "/reports"; }
  std::string whitelist() const { return dir_ + "/whitelist.yaml"; }
  void write_whitelist(const std::string& domain) const {
    std::ofstream(whitelist()) << "whitelist:\n  domains: [" << domain << "]\n"
                               << "  hashes: {md5: [], sha1: [], sha256: []}\n  subjects: []\n";
  }
  std::string log_text() const {
    std::ifstream in(dir_ + "/logs/zoral.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  int connect_text() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, text_socket().c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    timeval tv{10, 0};  // a missing reply fails the test instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }

  bool wait_until_serving() {
    for (int i = 0; i < 500; ++i) {
      struct stat st{};
      if (::stat(pb_socket().c_str(), &st) == 0) {
        int fd = connect_text();
        if (fd >= 0) {
          ::close(fd);
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static void send_all(int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  static std::string read_line(int fd) {
    std::string reply;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
    return reply;
  }
  static std::string command(int fd, const std::string& line) {
    send_all(fd, line + "\n");
    return read_line(fd);
  }

  // Written aside and renamed into place, as the report plugin does.
  void drop_report(const std::string& name, const std::string& json) {
    std::ofstream(reports() + "/." + name + ".tmp") << json;
    fs::rename(reports() + "/." + name + ".tmp", reports() + "/" + name + ".json");
  }
  size_t reports_on_disk() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(reports())) n += e.path().extension() == ".json";
    return n;
  }
  // The files of reports handed out over gRPC go once the reply was sent, just after the
  // client has it: the count on disk once it has settled at `n` (or what it is after a while).
  size_t reports_on_disk_settling_at(size_t n) const {
    for (int i = 0; i < 200 && reports_on_disk() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return reports_on_disk();
  }

  static std::unique_ptr<grpc::ClientContext> ctx() {
    auto c = std::make_unique<grpc::ClientContext>();
    c->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    return c;
  }
  static zpb::ProcessEventRequest event_request(const std::string& machine_id, bool with_host = true) {
    zpb::ProcessEventRequest r;
    auto* e = r.mutable_event();
    e->set_event_id("e-" + machine_id);
    e->set_cert_name("cert");
    if (with_host) e->mutable_host()->set_machine_id(machine_id);
    return r;
  }
  // A call to any path with any message: the bytes of `request` go out as they are.
  grpc::Status raw_call(const std::string& path, const StringValue& request) {
    grpc::internal::RpcMethod method(path.c_str(), grpc::internal::RpcMethod::NORMAL_RPC, channel_);
    Empty reply;
    auto c = ctx();
    return grpc::internal::BlockingUnaryCall<StringValue, Empty>(channel_.get(), method, c.get(), request, &reply);
  }

  test_support::TempDir tmp_{"zoral-endpoints-test"};
  std::string dir_;
  pid_t pid_ = -1;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<zpb::ZoralService::Stub> stub_;
};

TEST_F(ZoralEndpointsTest, TextCommandsAnswerInTheirExactForms) {
  int fd = connect_text();
  ASSERT_GE(fd, 0);
  struct Case {
    std::string line, reply;
  };
  for (const Case& c : std::vector<Case>{
           {"ping", R"j({"status":"ok","result":{}})j"},
           {"sizes", R"j({"status":"ok","result":null})j"},  // before any host is held
           {"  ping  ", R"j({"status":"ok","result":{}})j"},
           {"ping x", R"j({"status":"error","error":"No arguments expected"})j"},
           {"PING", R"j({"status":"error","error":"Unknown command"})j"},
           {"", R"j({"status":"error","error":"Unknown command"})j"},
           {"nonsense here", R"j({"status":"error","error":"Unknown command"})j"},
           {"events lin_x cert M1 [{\"Header\":{}}]",
            R"j({"status":"ok","result":{"host":"M1","monitor":"lin_x","bytes_count":15,"cert_name":"cert"}})j"},
           {"events a b}]", R"j({"status":"error","error":"Wrong number of arguments"})j"},
           {"engine STATE", R"j({"status":"error","error":"Bad engine subcommand"})j"},
           {"engine",
            R"j({"status":"error","error":"Wrong number of arguments, expected command: state, suspend, resume, reload-whitelist, reload-suricata, enable-suricata, disable-suricata, reload-user-rules, enable-user-rules, disable-user-rules"})j"},
           {"engine suspend", R"j({"status":"ok","result":{"state":"Suspending"}})j"},
           {"engine resume", R"j({"status":"ok","result":{"state":"Resuming"}})j"},
           {"engine enable-suricata", R"j({"status":"ok","result":null})j"},
           {"engine disable-suricata", R"j({"status":"ok","result":null})j"},
           {"engine reload-suricata", R"j({"status":"ok","result":null})j"},
           {"marks", R"j({"status":"ok","result":{"version":"1.0.231"}})j"},
           {"marks now", R"j({"status":"error","error":"No arguments expected"})j"},
           {"requests", R"j({"status":"ok","result":{"requests":[]}})j"},
           {"solvane", R"j({"status":"ok","result":{}})j"},
           {"bit", R"j({"status":"ok","result":{}})j"},
           {"bit x", R"j({"status":"error","error":"No arguments expected"})j"},
           {"info x", R"j({"status":"error","error":"No arguments expected"})j"},
           {"heartbeat x", R"j({"status":"error","error":"No arguments expected"})j"},
           {"liveconfig set integer limit 10", R"j({"status":"ok","result":"added new entry: limit = Integer(10)"})j"},
           {"liveconfig get limit", R"j({"status":"ok","result":"entry exists: limit = Integer(10)"})j"},
           {"liveconfig show", R"j({"status":"error","error":"Bad liveconfig subcommand"})j"},
           {"get_reports", R"j({"status":"error","error":"Wrong number of arguments, expected reports count"})j"},
           {"get_reports abc", R"j({"status":"error","error":"invalid digit found in string"})j"},
           {"get_reports 5", R"j({"status":"ok","result":[]})j"},
           {"dynsigma", R"j({"status":"error","error":"Bad dynsigma subcommand"})j"},
           {"dynsigma load", R"j({"status":"error","error":"Wrong number of arguments, expected package json"})j"},
           {"mark_filters unload", R"j({"status":"error","error":"Wrong number of arguments, expected cert_name"})j"},
       }) {
    EXPECT_EQ(command(fd, c.line), c.reply) << c.line;
  }
  std::string state = command(fd, "engine  state ");
  EXPECT_TRUE(state.starts_with(R"j({"status":"ok","result":{"state":")j")) << state;
  std::string info = command(fd, "info");
  EXPECT_TRUE(info.starts_with(R"j({"status":"ok","result":{"queued":)j")) << info;
  EXPECT_NE(info.find(R"j("schemas":["lin","proto"],"version":"1.0.231","pid":)j"), std::string::npos) << info;
  EXPECT_NE(info.find(R"j("platform":"linux"}})j"), std::string::npos) << info;
  std::string hb = command(fd, "heartbeat  ");
  EXPECT_TRUE(hb.starts_with(R"j({"status":"ok","result":{"queued_batches":)j")) << hb;
  for (std::string key : {"\"version\":\"1.0.231\"", "\"listeners_count\":1", "\"pending_reports\":0",
                          "\"queue_settings\":{\"global_in_memory_capacity_kind\":\"batches\",\"global_in_memory_capacity\":100000,\"amortization\":null}"}) {
    EXPECT_NE(hb.find(key), std::string::npos) << key << " in " << hb;
  }

  // An events line without its closing "}]" is dropped without a reply; a bad UTF-8 line too.
  send_all(fd, "events lin_x cert M1 [{\"Header\":{}\nevents lin_x cert M2 []\n\xff\xfe\nping\n");
  EXPECT_EQ(read_line(fd), R"j({"status":"ok","result":{}})j");
  // Several commands at once are answered in order; the last without its line feed too.
  send_all(fd, "ping\nmarks\nping");
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(read_line(fd), R"j({"status":"ok","result":{}})j");
  EXPECT_EQ(read_line(fd), R"j({"status":"ok","result":{"version":"1.0.231"}})j");
  EXPECT_EQ(read_line(fd), R"j({"status":"ok","result":{}})j");
  ::close(fd);
}

TEST_F(ZoralEndpointsTest, EventIntakeMethods) {
  zpb::ZoralResponse reply;
  grpc::Status s = stub_->ProcessEvent(ctx().get(), event_request("M1"), &reply);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_FALSE(reply.has_response());

  struct Bad {
    zpb::ProcessEventRequest request;
    grpc::StatusCode code;
    std::string message;
  };
  zpb::ProcessEventRequest only_list;
  *only_list.add_events() = event_request("M2").event();
  for (const Bad& b : std::vector<Bad>{
           {zpb::ProcessEventRequest(), grpc::StatusCode::INVALID_ARGUMENT, "event is not specified"},
           {only_list, grpc::StatusCode::INVALID_ARGUMENT, "event is not specified"},
           {event_request("M3", false), grpc::StatusCode::INVALID_ARGUMENT, "host is not specified"},
       }) {
    s = stub_->ProcessEvent(ctx().get(), b.request, &reply);
    EXPECT_EQ(s.error_code(), b.code);
    EXPECT_EQ(s.error_message(), b.message);
  }
  // Bytes that are no ProcessEventRequest: field 1 holds no valid Event.
  StringValue garbage;
  garbage.set_value("\xff\xff\xff");
  s = raw_call("/qor.xdr.zoral.ZoralService/ProcessEvent", garbage);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(s.error_message().starts_with("failed to decode Protobuf message")) << s.error_message();

  {
    zpb::StartEventProcessingResponse done;
    auto c = ctx();
    auto writer = stub_->StartEventProcessing(c.get(), &done);
    EXPECT_TRUE(writer->Write(event_request("S1")));
    writer->Write(zpb::ProcessEventRequest());
    writer->WritesDone();
    s = writer->Finish();
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), "event is not specified");
  }
  {
    zpb::StartEventProcessingResponse done;
    auto c = ctx();
    auto writer = stub_->StartEventProcessing(c.get(), &done);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer->Write(event_request("S" + std::to_string(i))));
    writer->WritesDone();
    EXPECT_TRUE(writer->Finish().ok());
  }

  zpb::ProcessJsonEventRequest json;
  json.set_batch("events lin_x cert M9 [{\"Header\":{}}]");
  s = stub_->ProcessJsonEvent(ctx().get(), json, &reply);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(reply.response(), R"j({"host":"M9","monitor":"lin_x","bytes_count":15,"cert_name":"cert"})j");
  json.set_batch("");
  s = stub_->ProcessJsonEvent(ctx().get(), json, &reply);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Wrong number of arguments");

  // The server goes on after every refusal.
  int fd = connect_text();
  EXPECT_EQ(command(fd, "ping"), R"j({"status":"ok","result":{}})j");
  ::close(fd);
}

TEST_F(ZoralEndpointsTest, CommandMethodsMirrorTextCommands) {
  zpb::ZoralResponse reply;
  Empty empty;
  StringValue value;
  ASSERT_TRUE(stub_->Ping(ctx().get(), empty, &reply).ok());
  EXPECT_EQ(reply.response(), "{}");
  ASSERT_TRUE(stub_->Heartbeat(ctx().get(), empty, &reply).ok());
  EXPECT_TRUE(reply.response().starts_with(R"j({"queued_batches":)j")) << reply.response();
  ASSERT_TRUE(stub_->Marks(ctx().get(), empty, &reply).ok());
  EXPECT_EQ(reply.response(), R"j({"version":"1.0.231"})j");
  ASSERT_TRUE(stub_->Sizes(ctx().get(), value, &reply).ok());
  EXPECT_EQ(reply.response(), "null");

  value.set_value("state");
  ASSERT_TRUE(stub_->Engine(ctx().get(), value, &reply).ok());
  EXPECT_TRUE(reply.response().starts_with(R"j({"state":")j")) << reply.response();
  value.set_value("");
  grpc::Status s = stub_->Engine(ctx().get(), value, &reply);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(s.error_message().starts_with("Wrong number of arguments, expected command: state")) << s.error_message();

  value.set_value("set array names a");
  ASSERT_TRUE(stub_->LiveConfig(ctx().get(), value, &reply).ok());
  EXPECT_EQ(reply.response(), R"j("added new entry: names = Array([\"a\"])")j");
  value.set_value("get");
  s = stub_->LiveConfig(ctx().get(), value, &reply);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Expected 1 argument in get request: key");

  zpb::InfoResponse info;
  ASSERT_TRUE(stub_->Info(ctx().get(), empty, &info).ok());
  EXPECT_EQ(info.version(), "1.0.231");
  EXPECT_EQ(info.binary_file_hash().size(), 40u);
  ASSERT_EQ(info.schemas_size(), 2);
  EXPECT_EQ(info.schemas(0), "lin");
  zpb::RequestsResponse requests;
  ASSERT_TRUE(stub_->Requests(ctx().get(), empty, &requests).ok());
  EXPECT_EQ(requests.requests_size(), 0);
  zpb::SolvaneResponse verdicts;
  ASSERT_TRUE(stub_->Solvane(ctx().get(), empty, &verdicts).ok());
  EXPECT_EQ(verdicts.verdicts_size(), 0);
}

TEST_F(ZoralEndpointsTest, MethodsNotServedAnswerUnimplemented) {
  zpb::ZoralResponse reply;
  auto unimplemented = [](const grpc::Status& s, const std::string& what) {
    EXPECT_EQ(s.error_code(), grpc::StatusCode::UNIMPLEMENTED) << what;
    EXPECT_EQ(s.error_message(), "") << what;
  };
  StringValue value;
  value.set_value("/etc/passwd");
  unimplemented(stub_->DropHostContexts(ctx().get(), Empty(), &reply), "DropHostContexts");
  unimplemented(stub_->CheckUpload(ctx().get(), value, &reply), "CheckUpload");
  unimplemented(stub_->GetProcessAlive(ctx().get(), value, &reply), "GetProcessAlive");
  zpb::LoadSigmaRulesResponse load;
  unimplemented(stub_->LoadSigmaRules(ctx().get(), zpb::LoadSigmaRulesRequest(), &load), "LoadSigmaRules");
  zpb::UnloadSigmaRulesResponse unload;
  unimplemented(stub_->UnloadSigmaRules(ctx().get(), zpb::UnloadSigmaRulesRequest(), &unload), "UnloadSigmaRules");
  zpb::ListSigmaRulesResponse list;
  unimplemented(stub_->ListSigmaRules(ctx().get(), zpb::ListSigmaRulesRequest(), &list), "ListSigmaRules");
  zpb::ExportSigmaRulesResponse exported;
  unimplemented(stub_->ExportSigmaRules(ctx().get(), zpb::ExportSigmaRulesRequest(), &exported), "ExportSigmaRules");
  zpb::CheckSigmaRulesResponse checked;
  unimplemented(stub_->CheckSigmaRules(ctx().get(), zpb::CheckSigmaRulesRequest(), &checked), "CheckSigmaRules");
  zpb::LoadMarkFiltersResponse mload;
  unimplemented(stub_->LoadMarkFilters(ctx().get(), zpb::LoadMarkFiltersRequest(), &mload), "LoadMarkFilters");
  zpb::UnloadMarkFiltersResponse munload;
  unimplemented(stub_->UnloadMarkFilters(ctx().get(), zpb::UnloadMarkFiltersRequest(), &munload), "UnloadMarkFilters");
  zpb::CheckMarkFiltersResponse mcheck;
  unimplemented(stub_->CheckMarkFilters(ctx().get(), zpb::CheckMarkFiltersRequest(), &mcheck), "CheckMarkFilters");
  zpb::RemoveReportByIdResponse removed;
  unimplemented(stub_->RemoveReportById(ctx().get(), zpb::RemoveReportByIdRequest(), &removed), "RemoveReportById");
  {
    auto c = ctx();
    auto reader = stub_->StartReportIdStreaming(c.get(), zpb::StartReportIdStreamingRequest());
    zpb::ReportIdResponse item;
    EXPECT_FALSE(reader->Read(&item));
    unimplemented(reader->Finish(), "StartReportIdStreaming");
  }
  for (std::string path : {"/qor.xdr.zoral.ZoralService/ping", "/qor.xdr.zoral.ZoralService/Ping/",
                           "/qor.xdr.zoral.ZoralService/Pin", "/other.Service/Ping"}) {
    EXPECT_EQ(raw_call(path, value).error_code(), grpc::StatusCode::UNIMPLEMENTED) << path;
  }
}

TEST_F(ZoralEndpointsTest, ReportsAreHandedOutThenRemoved) {
  ASSERT_TRUE(fs::is_directory(reports()));  // made by the engine
  EXPECT_EQ(fs::status(reports()).permissions() & fs::perms::all, fs::perms::owner_all);
  for (int i = 0; i < 5; ++i) drop_report("r" + std::to_string(i), R"j({"z":1,"id":)j" + std::to_string(i) + "}");
  std::ofstream(reports() + "/not-a-report.txt") << "x";

  zpb::GetReportsRequest request;
  request.set_count(2);
  zpb::ReportsResponse got;
  ASSERT_TRUE(stub_->GetReports(ctx().get(), request, &got).ok());
  ASSERT_EQ(got.reports_size(), 2);
  EXPECT_TRUE(got.reports(0).starts_with(R"j({"id":)j")) << got.reports(0);
  EXPECT_EQ(reports_on_disk_settling_at(3), 3u);

  int fd = connect_text();
  std::string line = command(fd, "get_reports 1");
  EXPECT_TRUE(line.starts_with(R"j({"status":"ok","result":[{"id":)j")) << line;
  EXPECT_EQ(reports_on_disk(), 2u);
  ::close(fd);

  // The stream hands over what waits, then what is moved in later; each file goes once sent.
  auto c = ctx();
  c->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  auto reader = stub_->StartReportStreaming(c.get(), zpb::StartReportStreamingRequest());
  zpb::ReportResponse item;
  std::set<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(reader->Read(&item));
    seen.insert(item.report());
  }
  EXPECT_EQ(seen.size(), 2u);
  drop_report("late", R"j({"late":true,"a":"q\"\\\u0001"})j");
  ASSERT_TRUE(reader->Read(&item));
  EXPECT_EQ(item.report(), R"j({"a":"q\"\\\u0001","late":true})j");
  for (int i = 0; i < 100 && reports_on_disk() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(reports_on_disk(), 0u);
  EXPECT_TRUE(fs::exists(reports() + "/not-a-report.txt"));
  c->TryCancel();
  (void)reader->Finish();
}

// The member `key` of a heartbeat object: its JSON text up to the next member.
std::string member_of(const std::string& heartbeat, const std::string& key) {
  size_t at = heartbeat.find("\"" + key + "\":");
  if (at == std::string::npos) return "<missing>";
  at += key.size() + 3;
  int depth = 0;
  size_t end = at;
  for (; end < heartbeat.size(); ++end) {
    char c = heartbeat[end];
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && depth-- == 0) break;
    if (c == ',' && depth == 0) break;
  }
  return heartbeat.substr(at, end - at);
}

TEST_F(ZoralEndpointsTest, ReloadWhitelistAnswersOnBothFronts) {
  int fd = connect_text();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(command(fd, "engine reload-whitelist"), R"j({"status":"ok","result":null})j");
  zpb::ZoralResponse reply;
  StringValue value;
  value.set_value(" reload-whitelist ");
  ASSERT_TRUE(stub_->Engine(ctx().get(), value, &reply).ok());
  EXPECT_EQ(reply.response(), "null");

  std::ofstream(whitelist()) << "whitelist:\n  domains: [a]\n";
  std::string refused = command(fd, "engine reload-whitelist");
  EXPECT_TRUE(refused.starts_with(R"j({"status":"error","error":"missing field `hashes`)j")) << refused;
  grpc::Status s = stub_->Engine(ctx().get(), value, &reply);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(s.error_message().starts_with("missing field `hashes`")) << s.error_message();
  EXPECT_EQ(refused, R"j({"status":"error","error":")j" + s.error_message() + "\"}");

  fs::remove(whitelist());
  refused = command(fd, "engine reload-whitelist");
  EXPECT_TRUE(refused.starts_with(R"j({"status":"error","error":")j")) << refused;

  write_whitelist("other.example");
  EXPECT_EQ(command(fd, "engine reload-whitelist"), R"j({"status":"ok","result":null})j");
  EXPECT_TRUE(command(fd, "engine state").starts_with(R"j({"status":"ok","result":{"state":"Running"})j"));
  ::close(fd);
  std::string log = log_text();
  EXPECT_NE(log.find(" ERROR Unable to load new whitelist: missing field `hashes`"), std::string::npos) << log;
}

// The service's limit on one request is its own: a larger request gets OUT_OF_RANGE from the
// method, and the transport refuses only what is larger still.
TEST_F(ZoralEndpointsTest, RequestsOverFourMebibytesAreOutOfRange) {
  constexpr size_t kLimit = 4u << 20;
  zpb::ZoralResponse reply;
  auto out_of_range = [](const grpc::Status& s, const std::string& what) {
    EXPECT_EQ(s.error_code(), grpc::StatusCode::OUT_OF_RANGE) << what << ": " << s.error_message();
    EXPECT_TRUE(s.error_message().starts_with("Received message larger than max (")) << what << ": " << s.error_message();
    EXPECT_TRUE(s.error_message().ends_with(" vs. 4194304)")) << what;
  };

  zpb::ProcessEventRequest big = event_request("Big");
  big.mutable_event()->mutable_process()->set_cmdline(std::string(5u << 20, 'x'));
  out_of_range(stub_->ProcessEvent(ctx().get(), big, &reply), "ProcessEvent");
  {
    zpb::StartEventProcessingResponse done;
    auto c = ctx();
    auto writer = stub_->StartEventProcessing(c.get(), &done);
    writer->Write(event_request("Small"));
    writer->Write(big);
    writer->WritesDone();
    out_of_range(writer->Finish(), "StartEventProcessing");
  }
  zpb::ProcessJsonEventRequest json;
  json.set_batch("events lin_x cert Big [\"" + std::string(5u << 20, 'x') + "\"]");
  out_of_range(stub_->ProcessJsonEvent(ctx().get(), json, &reply), "ProcessJsonEvent");
  zpb::LoadSigmaRulesRequest rules;
  rules.set_cert_name(std::string(5u << 20, 'c'));
  zpb::LoadSigmaRulesResponse loaded;
  out_of_range(stub_->LoadSigmaRules(ctx().get(), rules, &loaded), "LoadSigmaRules");

  // A StringValue of exactly 4 MiB (tag, 4-byte length, text) is served; one byte more is not.
  StringValue value;
  value.set_value(std::string(kLimit - 5, ' '));
  ASSERT_EQ(value.ByteSizeLong(), kLimit);
  grpc::Status s = stub_->Sizes(ctx().get(), value, &reply);
  EXPECT_TRUE(s.ok()) << s.error_message();
  value.mutable_value()->push_back(' ');
  s = stub_->Sizes(ctx().get(), value, &reply);
  out_of_range(s, "Sizes");
  EXPECT_EQ(s.error_message(), "Received message larger than max (4194305 vs. 4194304)");

  // Beyond the transport's bound the transport answers itself.
  value.set_value(std::string(17u << 20, ' '));
  EXPECT_EQ(stub_->Sizes(ctx().get(), value, &reply).error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);

  // Nothing oversized was queued, and the server goes on serving.
  ASSERT_TRUE(stub_->ProcessEvent(ctx().get(), event_request("After"), &reply).ok());
  ASSERT_TRUE(stub_->Ping(ctx().get(), Empty(), &reply).ok());
  EXPECT_EQ(reply.response(), "{}");
  int fd = connect_text();
  std::string hb = command(fd, "heartbeat");
  EXPECT_EQ(member_of(hb, "total_batches"), "2") << "the small stream event and the last one";
  ::close(fd);
}

// Status of the held host and of the engine's interval statistics after real batches: the
// `sizes` line of the held context, the `bit` table of events older than their host's last,
// and a heartbeat that reports the plugin timings and then starts the next interval empty.
TEST_F(ZoralEndpointsTest, SizesBitAndHeartbeatStatisticsAfterProcessedBatches) {
  int fd = connect_text();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(command(fd, "sizes"), R"j({"status":"ok","result":null})j") << "no host held yet";
  (void)command(fd, "heartbeat");  // the interval starts here

  auto exec = [&](const std::string& machine_id, int64_t seconds, const std::string& uid) {
    zpb::ProcessEventRequest r = event_request(machine_id);
    auto* e = r.mutable_event();
    e->set_event_id("exec-" + uid);
    e->set_event_type(10200);
    e->mutable_time()->set_seconds(seconds);
    e->mutable_process()->set_process_id(100);
    e->mutable_process()->set_process_uuid("parent-uid");
    auto* target = e->mutable_data()->mutable_process_exec()->mutable_target();
    target->set_process_id(4000);
    target->set_process_uuid(uid);
    target->mutable_image()->mutable_file()->set_path("/usr/bin/true");
    target->set_cmdline("/usr/bin/true");
    zpb::ZoralResponse reply;
    ASSERT_TRUE(stub_->ProcessEvent(ctx().get(), r, &reply).ok());
  };
  const int64_t now = std::time(nullptr);
  exec("B1", now, "u1");
  exec("B1", now - 100, "u2");  // older than the host's last event
  std::string bit;
  for (int i = 0; i < 400; ++i) {
    bit = command(fd, "bit");
    if (bit != R"j({"status":"ok","result":{}})j") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(bit, R"j({"status":"ok","result":{"B1":1}})j");
  EXPECT_EQ(command(fd, "bit "), bit);

  const std::regex linux_sizes(
      "Total context size: [1-9][0-9]* \\| Delayed: [0-9]+ \\| Domains: [0-9]+ \\| Solvane: [0-9]+ \\| "
      "Info: [1-9][0-9]* \\| Marks: [0-9]+ \\| Processes: [1-9][0-9]* \\| Requests: [0-9]+");
  std::string sizes = command(fd, "sizes whatever");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(sizes, m, std::regex(R"j(^\{"status":"ok","result":"(.*)"\}$)j"))) << sizes;
  EXPECT_TRUE(std::regex_match(m[1].str(), linux_sizes)) << sizes;
  zpb::ZoralResponse reply;
  StringValue args;
  ASSERT_TRUE(stub_->Sizes(ctx().get(), args, &reply).ok());
  ASSERT_GE(reply.response().size(), 2u);
  EXPECT_TRUE(std::regex_match(reply.response().substr(1, reply.response().size() - 2), linux_sizes)) << reply.response();

  // The first heartbeat of the interval holds both batches' figures.
  std::string first = command(fd, "heartbeat");
  ASSERT_TRUE(first.starts_with(R"j({"status":"ok","result":{"queued_batches":0,)j")) << first;
  EXPECT_EQ(member_of(first, "processed_batch_count"), R"j({"0":2})j") << first;
  EXPECT_EQ(member_of(first, "processed_raw_events_count"), R"j({"0":2})j") << first;
  EXPECT_EQ(member_of(first, "diff_batches"), "2") << first;
  EXPECT_EQ(member_of(first, "buried_in_time"), "1") << first;
  EXPECT_EQ(member_of(first, "dup_machine_ids"), R"j({"dup_by_hostnames":{},"dup_by_boot_times":[]})j");
  EXPECT_EQ(member_of(first, "await_requests_counter"), "{}");
  std::string stats = member_of(first, "exec_time_stats");
  // Each of the two events went through the helpers: the timings by event kind count them all.
  EXPECT_TRUE(std::regex_search(stats, std::regex(R"j("events_wrt_helpers":\{"ProcessExec":\{"avg":[0-9]+,"min":[0-9]+,"max":[0-9]+,"total":[1-9][0-9]*,"count":([2468]|[1-9][0-9]+)\}\})j")))
      << stats;
  EXPECT_TRUE(std::regex_search(stats, std::regex(R"j("batch_avg_time_nanos":[1-9][0-9]*,"batch_max_time_nanos":[1-9][0-9]*\}$)j")))
      << stats;
  EXPECT_GT(std::stoull(member_of(first, "process_cpu_time")), 0u) << first;
  EXPECT_GT(std::stoull(member_of(first, "workers_cpu_time").substr(5)), 0u) << first;

  // The next one, over the gRPC twin, starts from empty.
  ASSERT_TRUE(stub_->Heartbeat(ctx().get(), Empty(), &reply).ok());
  const std::string& second = reply.response();
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"processed_batch_count", "{}"},
           {"processed_raw_events_count", "{}"},
           {"workers_cpu_time", "{}"},
           {"diff_batches", "0"},
           {"await_requests_counter", "{}"},
           {"exec_time_stats",
            R"j({"signatures":{},"slowest_events_by_signature":{},"helpers":{},"adapters":{},)j"
            R"j("events_wrt_signatures":{},"events_wrt_helpers":{},"batch_avg_time_nanos":0,"batch_max_time_nanos":0})j"},
           {"raw_events", "2"},
       }) {
    EXPECT_EQ(member_of(second, key), value) << key << " in " << second;
  }
  ::close(fd);
}


// The heartbeat's count of text connections, read on `fd`.
std::string listeners_count(int fd) {
  std::string hb;
  if (::send(fd, "heartbeat\n", 10, MSG_NOSIGNAL) != 10) return "send failed";
  char c;
  while (::recv(fd, &c, 1, 0) == 1 && c != '\n') hb += c;
  return member_of(hb, "listeners_count");
}

// Until the heartbeat on `fd` counts `n` connections (a connection that ended is let go by its
// listener thread a moment later); what it counts then.
std::string listeners_count_settling_at(int fd, const std::string& n) {
  std::string count;
  for (int i = 0; i < 200 && (count = listeners_count(fd)) != n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return count;
}

TEST_F(ZoralEndpointsTest, ConnectionsThatEndedAreNotCounted) {
  int fd = connect_text();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(listeners_count_settling_at(fd, "1"), "1");
  for (int probe = 0; probe < 3; ++probe) {
    int other = connect_text();
    ASSERT_GE(other, 0);
    EXPECT_EQ(command(other, "ping"), R"j({"status":"ok","result":{}})j");
    EXPECT_EQ(listeners_count(fd), "2");
    ::close(other);
    // No further connection is accepted, yet the count drops.
    EXPECT_EQ(listeners_count_settling_at(fd, "1"), "1") << probe;
  }
  ::close(fd);
}

// One HTTP/2 frame as a client writes it.
std::string http2_frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  std::string f = {static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n),
                   static_cast<char>(type),    static_cast<char>(flags),  static_cast<char>((stream >> 24) & 0x7f),
                   static_cast<char>(stream >> 16), static_cast<char>(stream >> 8), static_cast<char>(stream)};
  return f + std::string(payload);
}
// A header field as a literal without indexing (names and values below 127 bytes).
std::string http2_header(std::string_view name, std::string_view value) {
  return std::string(1, '\0') + static_cast<char>(name.size()) + std::string(name) + static_cast<char>(value.size()) +
         std::string(value);
}

// A gRPC call made by hand over a connection that grants the server no room to send: the reply
// can never be written. Returns once the server has answered with its headers, which it does
// only after the method ran; then the connection is dropped.
::testing::AssertionResult call_that_cannot_be_answered(const std::string& socket, const std::string& path,
                                                        std::string_view message) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return ::testing::AssertionFailure() << "connect: " << std::strerror(errno);
  }
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const std::string no_window = std::string("\0\x04\0\0\0\0", 6);  // SETTINGS_INITIAL_WINDOW_SIZE = 0
  std::string headers = http2_header(":method", "POST") + http2_header(":scheme", "http") +
                        http2_header(":path", path) + http2_header(":authority", "localhost") +
                        http2_header("content-type", "application/grpc") + http2_header("te", "trailers");
  const auto n = static_cast<uint32_t>(message.size());
  std::string body = {'\0', static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                      static_cast<char>(n)};
  body += message;
  std::string out = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + http2_frame(4, 0, 0, no_window) +
                    http2_frame(1, 0x4, 1, headers) + http2_frame(0, 0x1, 1, body);
  if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    ::close(fd);
    return ::testing::AssertionFailure() << "send failed";
  }
  // Frames until the reply's HEADERS on stream 1.
  std::string in;
  char buf[4096];
  for (;;) {
    while (in.size() >= 9) {
      size_t len = (size_t{static_cast<uint8_t>(in[0])} << 16) | (size_t{static_cast<uint8_t>(in[1])} << 8) |
                   static_cast<uint8_t>(in[2]);
      if (in.size() < 9 + len) break;
      uint8_t type = static_cast<uint8_t>(in[3]);
      uint32_t stream = (uint32_t{static_cast<uint8_t>(in[5])} << 24 | uint32_t{static_cast<uint8_t>(in[6])} << 16 |
                         uint32_t{static_cast<uint8_t>(in[7])} << 8 | static_cast<uint8_t>(in[8])) & 0x7fffffff;
      if (type == 1 && stream == 1) {
        ::close(fd);
        return ::testing::AssertionSuccess();
      }
      if (type == 0 && stream == 1) {
        ::close(fd);
        return ::testing::AssertionFailure() << "the server sent data in spite of the window";
      }
      in.erase(0, 9 + len);
    }
    ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got <= 0) {
      ::close(fd);
      return ::testing::AssertionFailure() << "connection ended before the reply's headers";
    }
    in.append(buf, static_cast<size_t>(got));
  }
}

// Reports leave the engine only with a reply that was written: a client that cannot take the
// reply (its side shut, or no room granted) finds every report again at its next fetch.
TEST_F(ZoralEndpointsTest, ReportsStayWhenTheTextReplyCannotBeWritten) {
  for (int i = 0; i < 3; ++i) drop_report("r" + std::to_string(i), R"j({"id":)j" + std::to_string(i) + "}");
  int watch = connect_text();
  ASSERT_GE(watch, 0);
  // A client that reads nothing any more.
  int gone = connect_text();
  ASSERT_GE(gone, 0);
  ASSERT_EQ(::shutdown(gone, SHUT_RD), 0);
  send_all(gone, "get_reports 3\n");
  ::close(gone);
  EXPECT_EQ(listeners_count_settling_at(watch, "1"), "1") << "the connection was served and has ended";
  EXPECT_EQ(reports_on_disk(), 3u);
  std::string line = command(watch, "get_reports 10");
  for (int i = 0; i < 3; ++i) EXPECT_NE(line.find(R"j({"id":)j" + std::to_string(i) + "}"), std::string::npos) << line;
  EXPECT_EQ(reports_on_disk(), 0u);
  ::close(watch);
}

TEST_F(ZoralEndpointsTest, ReportsStayWhenTheGrpcReplyCannotBeSent) {
  for (int i = 0; i < 3; ++i) drop_report("r" + std::to_string(i), R"j({"id":)j" + std::to_string(i) + "}");
  int watch = connect_text();
  ASSERT_GE(watch, 0);
  zpb::GetReportsRequest three;
  three.set_count(3);
  ASSERT_TRUE(call_that_cannot_be_answered(pb_socket(), "/qor.xdr.zoral.ZoralService/GetReports",
                                           three.SerializeAsString()));
  std::string line;
  for (int i = 0; i < 200; ++i) {
    // Until the abandoned call has let its reports go.
    line = command(watch, "get_reports 10");
    if (line != R"j({"status":"ok","result":[]})j") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int i = 0; i < 3; ++i) EXPECT_NE(line.find(R"j({"id":)j" + std::to_string(i) + "}"), std::string::npos) << line;
  EXPECT_EQ(reports_on_disk(), 0u);
  ::close(watch);
}

// The query of a path is no part of it: each kind of call reaches its method through it.
TEST_F(ZoralEndpointsTest, APathWithAQueryReachesItsMethod) {
  StringValue value;
  for (std::string path : {"/qor.xdr.zoral.ZoralService/Ping?x=1", "/qor.xdr.zoral.ZoralService/Heartbeat?",
                           "/qor.xdr.zoral.ZoralService/Info?a=b&c=d"}) {
    grpc::Status s = raw_call(path, value);
    EXPECT_TRUE(s.ok()) << path << ": " << s.error_code() << " " << s.error_message();
  }
  // A method's own answers come back unchanged, errors included.
  value.set_value("STATE");
  grpc::Status s = raw_call("/qor.xdr.zoral.ZoralService/Engine?x=1", value);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Bad engine subcommand");
  for (std::string path : {"/qor.xdr.zoral.ZoralService/Pin?x=1", "/qor.xdr.zoral.ZoralService/Ping/?x=1",
                           "/qor.xdr.zoral.ZoralService/RemoveReportById?x=1"}) {
    EXPECT_EQ(raw_call(path, value).error_code(), grpc::StatusCode::UNIMPLEMENTED) << path;
  }

  // Client streaming: every event is taken.
  const std::string events_path = "/qor.xdr.zoral.ZoralService/StartEventProcessing?v=2";
  {
    grpc::internal::RpcMethod method(events_path.c_str(), grpc::internal::RpcMethod::CLIENT_STREAMING, channel_);
    zpb::StartEventProcessingResponse done;
    auto c = ctx();
    std::unique_ptr<grpc::ClientWriter<zpb::ProcessEventRequest>> writer(
        grpc::internal::ClientWriterFactory<zpb::ProcessEventRequest>::Create(channel_.get(), method, c.get(), &done));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer->Write(event_request("Q" + std::to_string(i))));
    writer->WritesDone();
    s = writer->Finish();
    EXPECT_TRUE(s.ok()) << s.error_message();
  }
  int fd = connect_text();
  EXPECT_EQ(member_of(command(fd, "heartbeat"), "total_batches"), "3");
  ::close(fd);

  // Server streaming: waiting reports, one message each.
  for (int i = 0; i < 2; ++i) drop_report("q" + std::to_string(i), R"j({"q":)j" + std::to_string(i) + "}");
  const std::string stream_path = "/qor.xdr.zoral.ZoralService/StartReportStreaming?from=test";
  grpc::internal::RpcMethod method(stream_path.c_str(), grpc::internal::RpcMethod::SERVER_STREAMING, channel_);
  auto c = ctx();
  std::unique_ptr<grpc::ClientReader<zpb::ReportResponse>> reader(
      grpc::internal::ClientReaderFactory<zpb::ReportResponse>::Create(channel_.get(), method, c.get(),
                                                                       zpb::StartReportStreamingRequest()));
  std::set<std::string> seen;
  zpb::ReportResponse item;
  for (int i = 0; i < 2 && reader->Read(&item); ++i) seen.insert(item.report());
  EXPECT_EQ(seen, (std::set<std::string>{R"j({"q":0})j", R"j({"q":1})j"}));
  EXPECT_EQ(reports_on_disk_settling_at(0), 0u);
  c->TryCancel();
  (void)reader->Finish();
}

// Runs `body` in a child process as the user nobody in the group root; its status.
int as_group_root_user(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(0) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// 0: connected and answered; 1: connect refused by the file's mode; 2: connected, then closed
// unanswered.
int try_socket(const std::string& path, std::string_view hello) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return errno == EACCES ? 1 : 3;
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
  char c;
  ssize_t n = ::recv(fd, &c, 1, 0);
  return n > 0 ? 0 : (n == 0 || errno == ECONNRESET) ? 2 : 4;
}

// Only root and the engine's own user get in: the sockets are owner-only, and a peer that got
// to one anyway is turned away.
TEST_F(ZoralEndpointsTest, OnlyRootOrTheEnginesUserGetIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Only the sockets themselves stand in the way.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir_ + "/pb").c_str(), 0755), 0);
  const std::string http2_hello = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + http2_frame(4, 0, 0, "");
  struct Case {
    std::string path, hello;
  };
  for (const Case& c : std::vector<Case>{{text_socket(), "ping\n"}, {pb_socket(), http2_hello}}) {
    EXPECT_EQ(fs::status(c.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << c.path;
    EXPECT_EQ(as_group_root_user([&] { return try_socket(c.path, c.hello); }), 1) << c.path;
    EXPECT_EQ(try_socket(c.path, c.hello), 0) << c.path << ": root is served";
    ASSERT_EQ(::chmod(c.path.c_str(), 0666), 0);
    EXPECT_EQ(as_group_root_user([&] { return try_socket(c.path, c.hello); }), 2) << c.path;
  }
  int fd = connect_text();
  EXPECT_EQ(command(fd, "ping"), R"j({"status":"ok","result":{}})j");
  ::close(fd);
  EXPECT_NE(log_text().find("connection refused: peer uid 65534"), std::string::npos) << log_text();
}

TEST_F(ZoralEndpointsTest, RequestLinesOverFourMebibytesAreRefused) {
  int fd = connect_text();
  ASSERT_GE(fd, 0);
  send_all(fd, std::string((4u << 20) + 1, 'x'));
  EXPECT_EQ(read_line(fd), R"j({"status":"error","error":"request line longer than 4194304 bytes"})j");
  send_all(fd, std::string(1u << 20, 'y') + "\nping\n");  // the rest of the long line, then a command
  EXPECT_EQ(read_line(fd), R"j({"status":"ok","result":{}})j");
  std::string hb = command(fd, "heartbeat");
  EXPECT_TRUE(hb.starts_with(R"j({"status":"ok")j")) << hb.substr(0, 100);
  ::close(fd);
}

}  // namespace

// The detection road inside the engine: the exec of the test program marks the host, the
// scoring weighs it over its threshold, and the report file is written and then handed out.
TEST_F(ZoralEndpointsTest, ExecOfTheTestProgramIsReportedAndHandedOut) {
  zpb::ProcessEventRequest r = event_request("M-special");
  auto* e = r.mutable_event();
  e->set_event_type(10200);
  e->mutable_time()->set_seconds(std::time(nullptr));
  e->mutable_process()->set_process_id(100);
  e->mutable_process()->set_process_uuid("parent-uid");
  auto* target = e->mutable_data()->mutable_process_exec()->mutable_target();
  target->set_process_id(4242);
  target->set_process_uuid("special-uid");
  target->mutable_image()->mutable_file()->set_path("/tmp/agent_special_test");
  target->set_cmdline("/tmp/agent_special_test");
  zpb::ZoralResponse reply;
  ASSERT_TRUE(stub_->ProcessEvent(ctx().get(), r, &reply).ok());

  for (int i = 0; i < 200 && reports_on_disk() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(reports_on_disk(), 1u) << std::ifstream(dir_ + "/stdout").rdbuf();
  std::string file;
  for (const auto& f : fs::directory_iterator(reports()))
    if (f.path().extension() == ".json") {
      std::ifstream in(f.path());
      file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      EXPECT_EQ(f.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
  EXPECT_NE(file.find(R"("special_test_sig")"), std::string::npos) << file;
  EXPECT_NE(file.find("test_ioc_process"), std::string::npos) << file;
  EXPECT_NE(file.find(R"("machine_id":"M-special")"), std::string::npos) << file;

  zpb::GetReportsRequest request;
  request.set_count(10);
  zpb::ReportsResponse got;
  ASSERT_TRUE(stub_->GetReports(ctx().get(), request, &got).ok());
  ASSERT_EQ(got.reports_size(), 1);
  // Handed out in the engine's canonical key order; the same report.
  const auto report_id = [](const std::string& text) {
    const size_t at = text.find(R"("report_id":")");
    return at == std::string::npos ? std::string() : text.substr(at, 50);
  };
  EXPECT_FALSE(report_id(file).empty());
  EXPECT_EQ(report_id(got.reports(0)), report_id(file));
  EXPECT_NE(got.reports(0).find(R"("special_test_sig")"), std::string::npos);
  EXPECT_EQ(reports_on_disk_settling_at(0), 0u);
}
