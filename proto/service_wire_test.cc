// Golden wire cases of the service messages: each message built in C++ encodes
// to the given bytes, decodes back equal, and protoc itself, reading the
// committed schema files, decodes the same bytes to the expected text. Also one
// real gRPC round trip of the engine service over a unix socket.

#include <google/protobuf/util/message_differencer.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/support/client_interceptor.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ipc.pb.h"
#include "qor/xdr/api/commands_service.pb.h"
#include "qor/xdr/api/configs_service.pb.h"
#include "qor/xdr/api/core.pb.h"
#include "qor/xdr/api/triage_service.pb.h"
#include "qor/xdr/api/update_service.pb.h"
#include "qor/xdr/zoral/requests.pb.h"
#include "qor/xdr/zoral/responses.pb.h"
#include "qor/xdr/zoral/zoral_service.grpc.pb.h"
#include "qor/xdr/zoral/zoral_service.pb.h"
#include "tests/support/temp_dir.h"

// The agent fills `event` of ProcessEventRequest, which the schema marks deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

namespace fs = std::filesystem;
namespace api = qor::xdr::api;
namespace zoral = qor::xdr::zoral;
using google::protobuf::Message;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// protoc --decode over `bytes`, with the schema roots the build uses.
std::string ProtocDecode(const std::string& type, const std::string& file, const std::string& bytes) {
  test_support::TempDir dir("wire-test");
  const fs::path input = dir.path() / "message.bin";
  std::ofstream(input, std::ios::binary) << bytes;
  std::string command = std::string(PROTOC_BIN) + " --decode=" + type;
  std::stringstream roots(WIRE_PROTO_ROOTS);
  for (std::string root; std::getline(roots, root, ':');) command += " -I" + root;
  command += " " + file + " < " + input.string() + " 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    if (pclose(pipe) != 0) out = "protoc failed: " + out;
  }
  return out;
}

struct WireCase {
  std::string name;
  std::function<std::unique_ptr<Message>()> build;
  std::string bytes;
  std::string file;  // schema file of the message, for protoc
  std::string text;  // protoc's text form of the bytes
};

template <typename T>
std::function<std::unique_ptr<Message>()> Build(std::function<void(T&)> fill) {
  return [fill] {
    auto m = std::make_unique<T>();
    fill(*m);
    return std::unique_ptr<Message>(std::move(m));
  };
}

void CheckCases(const std::vector<WireCase>& cases) {
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> built = c.build();
    EXPECT_EQ(Hex(built->SerializeAsString()), Hex(c.bytes));
    std::unique_ptr<Message> decoded(built->New());
    ASSERT_TRUE(decoded->ParseFromString(c.bytes));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*built, *decoded))
        << built->ShortDebugString() << " vs " << decoded->ShortDebugString();
    EXPECT_EQ(ProtocDecode(built->GetDescriptor()->full_name(), c.file, c.bytes), c.text);
  }
}

TEST(ServiceWire, EngineMessages) {
  const std::string service = "qor/xdr/zoral/zoral_service.proto";
  const std::string responses = "qor/xdr/zoral/responses.proto";
  const std::string requests = "qor/xdr/zoral/requests.proto";
  CheckCases({
      {"empty response text is still sent", Build<zoral::ZoralResponse>([](auto& m) { m.set_response(""); }),
       Bytes({0x0A, 0x00}), service, "response: \"\"\n"},
      {"unset response text is not", Build<zoral::ZoralResponse>([](auto&) {}), "", service, ""},
      {"empty response bytes are still sent", Build<zoral::ZoralBytesResponse>([](auto& m) { m.set_response(""); }),
       Bytes({0x0A, 0x00}), service, "response: \"\"\n"},
      {"empty machine id of a verdict is still sent",
       Build<zoral::SolvaneFileVerdict>([](auto& m) { m.set_machine_id(""); }), Bytes({0x1A, 0x00}), responses,
       "machine_id: \"\"\n"},
      {"command request without member", Build<zoral::CmdRequest>([](auto&) {}), "", responses, ""},
      {"process query by pid",
       Build<zoral::CmdRequest>([](auto& m) { m.mutable_get_proc_info_by_pid()->set_process_id(300); }),
       Bytes({0x22, 0x03, 0x08, 0xAC, 0x02}), responses, "get_proc_info_by_pid {\n  process_id: 300\n}\n"},
      {"report count 0", Build<zoral::GetReportsRequest>([](auto&) {}), "", requests, ""},
      {"report count 1", Build<zoral::GetReportsRequest>([](auto& m) { m.set_count(1); }), Bytes({0x08, 0x01}),
       requests, "count: 1\n"},
      {"one event in field 1, none in field 2",
       Build<zoral::ProcessEventRequest>([](auto& m) { m.mutable_event(); }), Bytes({0x0A, 0x00}), requests,
       "event {\n}\n"},
      {"info",
       Build<zoral::InfoResponse>([](auto& m) {
         m.set_queued(2);
         m.add_schemas("a");
         m.set_cpu_usage(12);
       }),
       Bytes({0x08, 0x02, 0x12, 0x01, 'a', 0x28, 0x0C}), responses, "queued: 2\nschemas: \"a\"\ncpu_usage: 12\n"},
  });
}

TEST(ServiceWire, ManagementMessages) {
  const std::string core = "qor/xdr/api/core.proto";
  const std::string commands = "qor/xdr/api/commands_service.proto";
  CheckCases({
      {"success status is empty", Build<api::Status>([](auto&) {}), "", core, ""},
      {"no command pending", Build<api::Status>([](auto& m) { m.set_error_code(404); }),
       Bytes({0x08, 0x94, 0x03}), core, "error_code: 404\n"},
      {"empty status message is still sent", Build<api::Status>([](auto& m) { m.set_message(""); }),
       Bytes({0x12, 0x00}), core, "message: \"\"\n"},
      {"metadata",
       Build<api::RequestMetadata>([](auto& m) {
         m.set_request_id("r");
         m.mutable_agent_info()->set_platform(api::PLATFORM_LINUX);
       }),
       Bytes({0x0A, 0x01, 'r', 0x12, 0x02, 0x18, 0x02}), core,
       "request_id: \"r\"\nagent_info {\n  platform: PLATFORM_LINUX\n}\n"},
      {"undeclared platform stays a number",
       Build<api::AgentInfo>([](auto& m) { m.set_platform(static_cast<api::Platform>(7)); }),
       Bytes({0x18, 0x07}), core, "platform: 7\n"},
      {"shell command: member 14 for type 6",
       Build<api::Command>([](auto& m) {
         m.set_type(api::COMMAND_TYPE_CREATE_SHELL);
         m.mutable_create_shell()->set_shell_id("s");
       }),
       Bytes({0x08, 0x06, 0x72, 0x03, 0x0A, 0x01, 's'}), commands,
       "type: COMMAND_TYPE_CREATE_SHELL\ncreate_shell {\n  shell_id: \"s\"\n}\n"},
      {"refusal without result member",
       Build<api::AcceptCommandResultRequest>([](auto& m) {
         m.mutable_status()->set_error_code(3);
         m.set_command_id("c");
       }),
       Bytes({0x12, 0x02, 0x08, 0x03, 0x1A, 0x01, 'c'}), commands, "status {\n  error_code: 3\n}\ncommand_id: \"c\"\n"},
      {"ping answer wraps and carries no message",
       Build<api::PingCommandResult>([](auto& m) { m.set_seq(0); }), "", commands, ""},
      {"isolation success written explicitly",
       Build<api::SetNetworkIsolationStateCommandResult>(
           [](auto& m) { m.set_status(api::commands::SET_NETWORK_ISOLATION_STATUS_SUCCESS); }),
       Bytes({0x08, 0x00}), commands, "status: SET_NETWORK_ISOLATION_STATUS_SUCCESS\n"},
      {"linux triage form in member 1001",
       Build<api::CollectTriageCommand>([](auto& m) { m.mutable_linux()->set_agent_logs(true); }),
       Bytes({0xCA, 0x3E, 0x03, 0xD0, 0x02, 0x01}), commands, "linux {\n  agent_logs: true\n}\n"},
      {"status result process id is fixed32",
       Build<api::StatusCommandResult>([](auto& m) { m.set_process_id(300); }),
       Bytes({0x1D, 0x2C, 0x01, 0x00, 0x00}), commands, "process_id: 300\n"},
      {"config id in field 3",
       Build<api::DownloadEdrConfigRequest>([](auto& m) { m.set_config_id("x"); }), Bytes({0x1A, 0x01, 'x'}),
       "qor/xdr/api/configs_service.proto", "config_id: \"x\"\n"},
      {"dpkg package kind is sent", Build<api::GetUpdateRequest>([](auto& m) { m.set_package_type(api::PACKAGE_TYPE_DPKG); }),
       Bytes({0x10, 0x00}), "qor/xdr/api/update_service.proto", "package_type: PACKAGE_TYPE_DPKG\n"},
      {"no package kind, no field 2", Build<api::GetUpdateRequest>([](auto&) {}), "",
       "qor/xdr/api/update_service.proto", ""},
      {"second triage chunk",
       Build<api::FileChunkV2>([](auto& m) {
         m.set_index(1);
         m.set_offset(4096);
       }),
       Bytes({0x10, 0x01, 0x18, 0x80, 0x20}), "qor/xdr/api/triage_service.proto", "index: 1\noffset: 4096\n"},
  });
}

TEST(ServiceWire, ControlMessages) {
  const std::string ipc = "ipc.proto";
  CheckCases({
      {"process id 300 as four bytes", Build<proto::StatusCommandResult>([](auto& m) { m.set_process_id(300); }),
       Bytes({0x1D, 0x2C, 0x01, 0x00, 0x00}), ipc, "process_id: 300\n"},
      {"process id 0 not written", Build<proto::StatusCommandResult>([](auto& m) { m.set_process_id(0); }), "",
       ipc, ""},
      {"update the agent", Build<proto::UpdateCommand>([](auto& m) { m.mutable_update_agent(); }),
       Bytes({0x62, 0x00}), ipc, "update_agent {\n}\n"},
      {"local config with empty paths",
       Build<proto::UpdateCommand>([](auto& m) { m.mutable_update_config_local(); }), Bytes({0x5A, 0x00}), ipc,
       "update_config_local {\n}\n"},
      {"update with neither member", Build<proto::UpdateCommand>([](auto&) {}), "", ipc, ""},
      {"packed event ids",
       Build<proto::EnableEventsCommand>([](auto& m) {
         m.add_events(10200);
         m.add_events(10201);
       }),
       Bytes({0x0A, 0x04, 0xD8, 0x4F, 0xD9, 0x4F}), ipc, "events: 10200\nevents: 10201\n"},
      {"configuration-only plugin has no start data",
       Build<proto::PluginStatus>([](auto& m) { m.set_state(proto::PLUGIN_STATE_INACTIVE); }), Bytes({0x10, 0x03}),
       ipc, "state: PLUGIN_STATE_INACTIVE\n"},
      {"present zero start count", Build<proto::PluginStatus>([](auto& m) { m.set_n_starts(0); }),
       Bytes({0x20, 0x00}), ipc, "n_starts: 0\n"},
      {"one event status entry",
       Build<proto::BPFStatus>([](auto& m) { (*m.mutable_event_status())[10200].set_enabled(true); }),
       Bytes({0x12, 0x07, 0x08, 0xD8, 0x4F, 0x12, 0x02, 0x08, 0x01}), ipc,
       "event_status {\n  key: 10200\n  value {\n    enabled: true\n  }\n}\n"},
      {"file-system monitor sizes beside its maps",
       Build<proto::FswatchPluginStatus>([](auto& m) {
         m.set_path_stats_map_size(512);
         m.set_file_id_map_size(1024);
         m.add_file_id_map()->set_path("/a");
       }),
       Bytes({0x12, 0x04, 0x22, 0x02, '/', 'a', 0x18, 0x80, 0x04, 0x20, 0x80, 0x08}), ipc,
       "file_id_map {\n  path: \"/a\"\n}\npath_stats_map_size: 512\nfile_id_map_size: 1024\n"},
  });
}

TEST(ServiceWire, PresenceIsToldApartAfterDecoding) {
  proto::PluginStatus absent;
  ASSERT_TRUE(absent.ParseFromString(""));
  EXPECT_FALSE(absent.has_last_start());
  EXPECT_FALSE(absent.has_n_starts());
  proto::PluginStatus zero;
  ASSERT_TRUE(zero.ParseFromString(Bytes({0x20, 0x00})));
  EXPECT_TRUE(zero.has_n_starts());

  api::FetchLastCommandResponse both;
  both.mutable_status()->set_error_code(404);
  both.mutable_command()->set_command_id("c");
  api::FetchLastCommandResponse read;
  ASSERT_TRUE(read.ParseFromString(both.SerializeAsString()));
  EXPECT_TRUE(read.has_command());
  EXPECT_EQ(read.status().error_code(), 404);

  api::CollectTriageCommand windows;
  windows.mutable_windows()->set_registry(true);
  EXPECT_FALSE(windows.has_linux());
  EXPECT_FALSE(windows.linux().agent_logs());
}

// Records the full method name of every call made on a channel.
class MethodRecorder : public grpc::experimental::Interceptor {
 public:
  explicit MethodRecorder(std::string method) : method_(std::move(method)) {}
  void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(grpc::experimental::InterceptionHookPoints::PRE_SEND_INITIAL_METADATA)) {
      std::lock_guard lock(mu);
      seen.push_back(method_);
    }
    methods->Proceed();
  }
  static inline std::mutex mu;
  static inline std::vector<std::string> seen;

 private:
  std::string method_;
};

class MethodRecorderFactory : public grpc::experimental::ClientInterceptorFactoryInterface {
 public:
  grpc::experimental::Interceptor* CreateClientInterceptor(grpc::experimental::ClientRpcInfo* info) override {
    return new MethodRecorder(info->method());
  }
};

class PingOnly final : public zoral::ZoralService::Service {
  grpc::Status Ping(grpc::ServerContext*, const google::protobuf::Empty*, zoral::ZoralResponse* reply) override {
    reply->set_response("pong");
    return grpc::Status::OK;
  }
};

std::chrono::system_clock::time_point Deadline() {
  return std::chrono::system_clock::now() + std::chrono::seconds(10);
}

TEST(ServiceWire, EngineServiceAnswersOverUnixSocket) {
  test_support::TempDir dir("wire-test");
  ASSERT_FALSE(dir.path().empty());
  const std::string target = "unix:" + (dir.path() / "zoral.sock").string();
  PingOnly service;
  grpc::ServerBuilder builder;
  builder.AddListeningPort(target, grpc::InsecureServerCredentials());
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ASSERT_NE(server, nullptr);

  std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>> interceptors;
  interceptors.push_back(std::make_unique<MethodRecorderFactory>());
  auto channel = grpc::experimental::CreateCustomChannelWithInterceptors(
      target, grpc::InsecureChannelCredentials(), grpc::ChannelArguments(), std::move(interceptors));
  auto stub = zoral::ZoralService::NewStub(channel);

  {
    grpc::ClientContext context;
    context.set_deadline(Deadline());
    context.set_compression_algorithm(GRPC_COMPRESS_GZIP);  // as the agent sends
    google::protobuf::Empty request;
    zoral::ZoralResponse reply;
    grpc::Status status = stub->Ping(&context, request, &reply);
    ASSERT_TRUE(status.ok()) << status.error_message();
    EXPECT_TRUE(reply.has_response());
    EXPECT_EQ(reply.response(), "pong");
  }
  {
    grpc::ClientContext context;
    context.set_deadline(Deadline());
    zoral::ProcessEventRequest request;
    request.mutable_event();
    zoral::ZoralResponse reply;
    grpc::Status status = stub->ProcessEvent(&context, request, &reply);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  }
  {
    std::lock_guard lock(MethodRecorder::mu);
    EXPECT_EQ(MethodRecorder::seen, (std::vector<std::string>{"/qor.xdr.zoral.ZoralService/Ping",
                                                               "/qor.xdr.zoral.ZoralService/ProcessEvent"}));
  }
  server->Shutdown(Deadline());
}

}  // namespace
