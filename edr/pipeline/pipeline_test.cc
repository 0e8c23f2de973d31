#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "edr/core/log_capture_for_test.h"
#include "edr/pipeline/controller.h"
#include "edr/pipeline/event_sender.h"
#include "edr/pipeline/management_clients.h"
#include "edr/pipeline/pipeline_test_env.h"

namespace travik {
namespace {

using namespace std::chrono_literals;
using fakes::Answer;
using fakes::Fail;
namespace m = fakes::methods;

EndpointEvent Ev(const std::string& id, int64_t type = 10100) {
  EndpointEvent e;
  e.set_event_id(id);
  e.set_event_type(type);
  return e;
}

qor::xdr::api::Status Code(int code) {
  qor::xdr::api::Status s;
  s.set_error_code(code);
  return s;
}

std::vector<std::string> UploadedIds(const fakes::FakeManagementServer& server, const std::string& method) {
  std::vector<std::string> ids;
  for (const auto& call : server.Calls(method)) {
    for (const auto& e : static_cast<const UploadBatch&>(*call.request).events()) ids.push_back(e.event_id());
  }
  return ids;
}

TEST(ManagementConnection, HealthChecksCarryTheMachineIdInOrder) {
  testing::PipelineEnv env;
  ASSERT_TRUE(env.server);
  auto ctx = env.MakeContext();
  ctx->Run.CheckServers = true;
  auto clients = ConnectClients(*ctx, *env.info, env.Options());
  ASSERT_TRUE(clients.ok()) << clients.error().message();
  EXPECT_EQ(ctx->Clients(), *clients);
  auto calls = env.server->Calls();
  ASSERT_EQ(calls.size(), 4u);
  const std::vector<std::string> order = {m::kSolvaneHealth, m::kCommandsHealth, m::kConfigsHealth, m::kUpdatesHealth};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].method, order[i]);
    EXPECT_EQ(calls[i].machine_id, "machine-0001");
  }
}

TEST(ManagementConnection, FirstFailingHealthCheckStopsTheRest) {
  testing::PipelineEnv env;
  env.server->Push(m::kCommandsHealth, Fail(grpc::StatusCode::UNAVAILABLE, "down for maintenance"));
  auto ctx = env.MakeContext();
  ctx->Run.CheckServers = true;
  log::ScopedLogCapture capture;
  auto clients = ConnectClients(*ctx, *env.info, env.Options());
  ASSERT_FALSE(clients.ok());
  EXPECT_NE(clients.error().message().find("down for maintenance"), std::string::npos);
  EXPECT_TRUE(capture.sink().Contains("Health check failed on commands service: "));
  EXPECT_EQ(env.server->CallCount(m::kConfigsHealth), 0u);
  EXPECT_EQ(ctx->Clients(), nullptr);
}

TEST(ManagementConnection, ClientCertificateFromAnotherCaIsRefused) {
  testing::PipelineEnv env;
  env.MakeStranger();
  auto ctx = env.MakeContext(/*with_client_cert=*/false);
  ctx->Run.CheckServers = true;
  auto options = env.Options();
  options.HealthCheckTimeout = 5s;
  auto clients = ConnectClients(*ctx, *env.info, options);
  EXPECT_FALSE(clients.ok());
  EXPECT_EQ(env.server->Calls().size(), 0u);
}

class SenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env.server);
    ctx = env.MakeContext();
    auto clients = ConnectClients(*ctx, *env.info, env.Options());
    ASSERT_TRUE(clients.ok());
    auto q = UploadQueue::Make();
    ASSERT_TRUE(q.ok());
    queue = std::move(*q);
    ASSERT_TRUE(queue->OpenAt(env.dir() / "evc2").ok());
    sender = std::make_shared<EventSender>([c = *clients] { return c->SolvaneServiceClient; }, env.info);
    sender->SetUploadQueue(queue.get());
  }
  void TearDown() override { (void)queue->Close(); }
  void Post(std::vector<EndpointEvent> events) {
    for (auto& e : events) ASSERT_TRUE(queue->Enqueue(std::move(e)).ok());
    queue->Flush();
  }
  void Run() { (void)sender->DoWork(bus); }

  testing::PipelineEnv env;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<UploadQueue> queue;
  std::shared_ptr<EventSender> sender;
  MessageBus bus;
};

TEST_F(SenderTest, ReportsGoApartAndTheRestKeepsItsOrder) {
  Post({Ev("a"), Ev("r1", kZoralReportEventType), Ev("b"), Ev("r2", kZoralReportEventType), Ev("c")});
  Run();
  EXPECT_EQ(queue->Len(), 0);
  EXPECT_EQ(UploadedIds(*env.server, m::kUploadEvents), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(sender->EventsSent(), 3u);
  EXPECT_EQ(env.server->CallCount(m::kUploadZoralReport), 2u);
  EXPECT_EQ(queue->Reports().Len(), 0);
  auto metadata = env.server->Calls(m::kUploadEvents)[0];
  EXPECT_EQ(metadata.machine_id, "machine-0001");
  const auto& req = static_cast<const UploadBatch&>(*metadata.request);
  EXPECT_EQ(req.metadata().request_id().size(), 36u);
  EXPECT_EQ(req.metadata().agent_info().platform(), qor::xdr::api::PLATFORM_LINUX);
}

// A batch stored by an older agent may still carry reports: they move to the
// report queue first, and the rest of the batch, here nothing, is uploaded.
TEST_F(SenderTest, BatchOfOnlyReportsUploadsAnEmptyRequest) {
  env.server->SetDefault(m::kUploadZoralReport, Fail(grpc::StatusCode::UNIMPLEMENTED, "no reports here"));
  log::ScopedLogCapture capture;
  UploadBatch stored;
  *stored.add_events() = Ev("r1", kZoralReportEventType);
  ASSERT_TRUE(queue->Disk().Push(stored).ok());
  Run();
  EXPECT_EQ(queue->Len(), 0);
  ASSERT_EQ(env.server->CallCount(m::kUploadEvents), 1u);
  EXPECT_EQ(sender->EventsSent(), 0u);
  EXPECT_EQ(queue->Reports().Len(), 1);
  Run();
  EXPECT_EQ(env.server->CallCount(m::kUploadZoralReport), 1u);
  // A server that has no report method never will: the report is not kept.
  EXPECT_EQ(queue->Reports().Len(), 0);
  EXPECT_TRUE(capture.sink().Contains("ZORAL report interface not implemented: "));
  EXPECT_FALSE(capture.sink().Contains("Unable to send ZORAL report"));
}

// A report leaves its queue only once the server acknowledged it, and goes
// out once however often the batch beside it fails.
TEST_F(SenderTest, ReportsStayUntilAcknowledgedAndGoOutOnce) {
  EndpointEvent report = Ev("r", kZoralReportEventType);
  report.set_parent_event_id("[{\"id\": 1}]");
  Post({report, Ev("a")});
  env.server->Push(m::kUploadZoralReport, Answer(Code(5)));
  env.server->Push(m::kUploadZoralReport, Fail(grpc::StatusCode::INTERNAL, "boom"));
  env.server->SetDefault(m::kUploadEvents, Fail(grpc::StatusCode::INTERNAL, "events refused"));
  log::ScopedLogCapture capture;
  Run();
  EXPECT_EQ(queue->Reports().Len(), 1);
  Run();
  EXPECT_EQ(queue->Reports().Len(), 1);
  Run();
  EXPECT_EQ(queue->Reports().Len(), 0);
  Run();
  Run();
  EXPECT_EQ(env.server->CallCount(m::kUploadZoralReport), 3u);
  EXPECT_EQ(env.server->CallCount(m::kUploadEvents), 5u);
  EXPECT_EQ(queue->Len(), 1);
  const auto& sent = static_cast<const StoredReport&>(*env.server->Calls(m::kUploadZoralReport).back().request);
  EXPECT_EQ(sent.report(), "[{\"id\": 1}]");
  EXPECT_EQ(sent.metadata().request_id().size(), 36u);
  // One error line for the run of failures.
  size_t errors = 0;
  for (const auto& r : capture.sink().Records()) errors += r.message.starts_with("Unable to send ZORAL report: ");
  EXPECT_EQ(errors, 1u);
}

TEST_F(SenderTest, BadAnswersFromTheServer) {
  struct Case {
    std::string name;
    fakes::Reply reply;
    bool stays;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"refused with a code", Answer(Code(5)), true, "Unable to send events, status code: 5"},
      {"refusal is reported", Answer(Code(7)), true, "Uploading error: server returned bad status code"},
      {"server error", Fail(grpc::StatusCode::INTERNAL, "boom"), true,
       "An error occurred while uploading some events: "},
      {"corrupted batch", Fail(grpc::StatusCode::INTERNAL, "proto: string field contains invalid UTF-8"), false,
       "Corrupted batch detected, dropping events. Tis is a BUG, please, report one to maintainers!"},
      {"deadline", Answer(Code(0), 3s), true, "Connection timed out while uploading 1 events"},
  };
  sender->SetRequestTimeout(500ms);
  for (const Case& c : cases) {
    log::ScopedLogCapture capture;
    Post({Ev(c.name)});
    env.server->Push(m::kUploadEvents, c.reply);
    Run();
    EXPECT_EQ(queue->Len(), c.stays ? 1 : 0) << c.name;
    EXPECT_TRUE(capture.sink().Contains(c.log)) << c.name;
    // The next run delivers what stayed.
    Run();
    EXPECT_EQ(queue->Len(), 0) << c.name;
  }
  EXPECT_EQ(sender->EventsSent(), 4u);
}

TEST_F(SenderTest, TerminateAbortsAnUploadAndKeepsTheBatch) {
  env.server->Push(m::kUploadEvents, Answer(Code(0), 20s));
  Post({Ev("slow")});
  std::thread run([&] { Run(); });
  ASSERT_TRUE(env.server->WaitForCalls(m::kUploadEvents, 1, 10s));
  sender->OnTerminate();
  run.join();
  EXPECT_EQ(queue->Len(), 1);
}

// Events posted while the server is away arrive once it is back, each exactly
// once and in order; reports go to their own method.
TEST(Pipeline, EventsPostedWhileTheServerIsDownArriveLater) {
  testing::PipelineEnv env;
  ASSERT_TRUE(env.server);
  auto ctx = env.MakeContext();
  ASSERT_TRUE(ConnectClients(*ctx, *env.info, env.Options()).ok());
  env.server->Shutdown();

  auto q = UploadQueue::Make({WithMaxFlushQueueLen(16)});
  ASSERT_TRUE(q.ok());
  std::shared_ptr<UploadQueue> queue = std::move(*q);
  auto controller = Controller::NewController(
      *ctx, env.info,
      {Controller::WithDiskUploadQueue(queue), Controller::WithName("agent_event_controller"),
       Controller::WithBatchSize(10), Controller::WithoutEventSender(false)});
  ASSERT_TRUE(controller.ok()) << controller.error().message();
  auto c = *controller;
  EventProvider provider;
  provider.ConnectToController(c.get());
  std::thread loop([&] {
    MessageBus bus;
    (void)c->DoWork(bus);
  });

  std::vector<std::string> posted;
  int reports = 0;
  for (int i = 0; i < 120; ++i) {
    const bool report = i % 25 == 7;
    auto e = std::make_unique<EndpointEvent>(Ev("ev-" + std::to_string(i), report ? kZoralReportEventType : 10100));
    if (report) {
      e->set_parent_event_id("{\"report\":" + std::to_string(i) + "}");
      ++reports;
    } else {
      posted.push_back(e->event_id());
    }
    ASSERT_TRUE(provider.PostEvent(std::move(e)).ok());
  }
  queue->Flush();
  // The flush task moves part of the backlog to disk, skipping the batch under upload.
  for (const auto give_up = std::chrono::steady_clock::now() + 30s;
       queue->Disk().Len() == 0 && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(50ms);
  EXPECT_GT(queue->Disk().Len(), 0);

  env.RestartServer();
  ASSERT_TRUE(env.server);
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (queue->Len() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(queue->Len(), 0);
  // Every event once. The order holds batch by batch only: a batch on its way from memory to
  // disk is in neither for a moment, and the sender then takes the next one from memory.
  std::vector<std::string> uploaded = UploadedIds(*env.server, m::kUploadEvents);
  std::sort(uploaded.begin(), uploaded.end());
  std::sort(posted.begin(), posted.end());
  EXPECT_EQ(uploaded, posted);
  EXPECT_TRUE(env.server->WaitForCalls(m::kUploadZoralReport, static_cast<size_t>(reports), 20s));
  for (const auto& call : env.server->Calls(m::kUploadZoralReport)) {
    EXPECT_EQ(call.machine_id, "machine-0001");
    EXPECT_TRUE(static_cast<const qor::xdr::api::UploadZoralReportRequest&>(*call.request).report().starts_with(
        "{\"report\":"));
  }
  EXPECT_EQ(c->GetStats().sent(), posted.size());

  c->OnTerminate();
  loop.join();
  EXPECT_EQ(provider.PostEvent(std::make_unique<EndpointEvent>(Ev("late"))).error().message(), "Event channel closed");
}

TEST(Controller, VerdictsAndCounters) {
  testing::PipelineEnv env;
  auto ctx = env.MakeContext();
  ctx->SetCertName("cert-1");
  auto q = UploadQueue::Make();
  std::shared_ptr<UploadQueue> queue = std::move(*q);
  auto made = Controller::NewController(*ctx, env.info,
                                        {Controller::WithDiskUploadQueue(queue), Controller::WithoutEventSender(true)});
  ASSERT_TRUE(made.ok());
  auto c = *made;
  std::vector<int64_t> processed;
  c->SetEventProcessors([&](EndpointEvent& e) {
    processed.push_back(e.event_type());
    return EventProcessingResult{EventProcessingResult::EventProcessed};
  });
  uint64_t verdict = 0;
  c->OnEvent = [&](EndpointEvent& e) {
    EXPECT_EQ(e.cert_name(), "cert-1");
    return EventProcessingResult{verdict};
  };
  struct Case {
    uint64_t verdict;
    int64_t type;
    bool queued;
    int filtered;
  };
  const Case cases[] = {{72, 10100, false, 1}, {8, 10100, false, 0}, {64, 10100, false, 1},
                        {1, 10100, true, 0},   {1, 10003, true, 0},  {129, 10003, true, 0}};
  EventProvider never;
  EXPECT_EQ(never.PostEvent(nullptr).error().message(), "Controller is not connected");
  EventProvider provider;
  provider.ConnectToController(c.get());
  EXPECT_EQ(provider.PostEvent(nullptr).error().message(), "Event os not valid");
  int processed_expected = 0;
  for (const Case& k : cases) {
    verdict = k.verdict;
    const int before_filtered = c->Stats.Filtered.load();
    const int64_t before_batch = queue->Len();
    ASSERT_TRUE(provider.PostEvent(std::make_unique<EndpointEvent>(Ev("x", k.type))).ok());
    queue->Flush();
    EXPECT_EQ(queue->Len() - before_batch, k.queued ? 1 : 0) << k.verdict;
    EXPECT_EQ(c->Stats.Filtered.load() - before_filtered, k.filtered) << k.verdict;
    if (k.type != 10003) ++processed_expected;
  }
  EXPECT_EQ(static_cast<int>(processed.size()), processed_expected);
  EXPECT_EQ(c->Stats.Processed.load(), processed_expected);
  EXPECT_EQ(c->GetStats().sent(), 0u);
  c->OnTerminate();
}

}  // namespace
}  // namespace travik

namespace travik {
namespace {

using namespace std::chrono_literals;
namespace m = fakes::methods;

EndpointEvent Event(const std::string& id) {
  EndpointEvent e;
  e.set_event_id(id);
  e.set_event_type(10100);
  return e;
}

class SenderOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env.server);
    ctx = env.MakeContext();
    auto connected = ConnectClients(*ctx, *env.info, env.Options());
    ASSERT_TRUE(connected.ok());
    clients = *connected;
    Reopen();
  }
  void TearDown() override { (void)queue->Close(); }
  // A new queue (and sender) on the same directory, as after a restart.
  void Reopen() {
    if (queue) {
      ASSERT_TRUE(queue->Close().ok());
    }
    sender.reset();
    auto q = UploadQueue::Make();
    queue = std::move(*q);
    ASSERT_TRUE(queue->OpenAt(env.dir() / "evc2").ok());
    sender = std::make_shared<EventSender>([c = clients] { return c->SolvaneServiceClient; }, env.info);
    sender->SetUploadQueue(queue.get());
  }
  void Post(std::vector<EndpointEvent> events) {
    for (auto& e : events) ASSERT_TRUE(queue->Enqueue(std::move(e)).ok());
    queue->Flush();
  }
  void Run() { (void)sender->DoWork(bus); }
  std::vector<std::string> Delivered() {
    std::vector<std::string> ids;
    for (const auto& call : env.server->Calls(m::kUploadEvents)) {
      for (const auto& e : static_cast<const UploadBatch&>(*call.request).events()) ids.push_back(e.event_id());
    }
    return ids;
  }

  testing::PipelineEnv env;
  std::unique_ptr<Context> ctx;
  std::shared_ptr<ManagementClients> clients;
  std::unique_ptr<UploadQueue> queue;
  std::shared_ptr<EventSender> sender;
  MessageBus bus;
};

// A batch that reached the queue with text that is not UTF-8 (the library
// encodes it, the server cannot read it) is dropped, not retried for ever, and
// the batches behind it still arrive.
TEST_F(SenderOnDisk, UnreadableBatchDoesNotBlockTheQueue) {
  EndpointEvent bad = Event("bad");
  bad.mutable_process()->set_cmdline("ls \xFF\xFE");
  Post({bad});
  Post({Event("next-1")});
  Post({Event("next-2")});
  log::ScopedLogCapture capture;
  Run();
  EXPECT_TRUE(capture.sink().Contains(
      "Corrupted batch detected, dropping events. Tis is a BUG, please, report one to maintainers!"));
  EXPECT_TRUE(capture.sink().Contains("string field contains invalid UTF-8"));
  EXPECT_EQ(queue->Len(), 2);
  Run();
  Run();
  EXPECT_EQ(queue->Len(), 0);
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"next-1", "next-2"}));
  EXPECT_EQ(sender->EventsSent(), 2u);
}

TEST_F(SenderOnDisk, StoredBatchGetsFreshMetadataAtEveryAttempt) {
  Post({Event("a"), Event("b")});
  Reopen();  // Close writes the batch to disk
  EXPECT_EQ(queue->Disk().Len(), 1);
  qor::xdr::api::Status refused;
  refused.set_error_code(5);
  env.server->Push(m::kUploadEvents, fakes::Answer(refused));
  Run();
  EXPECT_EQ(queue->Len(), 1);
  Run();
  EXPECT_EQ(queue->Len(), 0);
  const auto calls = env.server->Calls(m::kUploadEvents);
  ASSERT_EQ(calls.size(), 2u);
  std::vector<std::string> request_ids;
  for (const auto& call : calls) {
    const auto& req = static_cast<const UploadBatch&>(*call.request);
    ASSERT_EQ(req.events_size(), 2);
    EXPECT_EQ(req.events(0).event_id(), "a");
    EXPECT_EQ(req.events(1).event_id(), "b");
    EXPECT_EQ(req.metadata().agent_info().machine_id(), "machine-0001");
    request_ids.push_back(req.metadata().request_id());
  }
  EXPECT_NE(request_ids[0], request_ids[1]);
}

TEST_F(SenderOnDisk, OnlyTheErrorCodeDecidesSuccess) {
  struct Case {
    std::string name;
    int code;
    std::optional<std::string> message;
    bool delivered;
  };
  const std::vector<Case> cases = {
      {"empty status", 0, std::nullopt, true},
      {"code 0 with a message", 0, "queued for later", true},
      {"code 5 without a message", 5, std::nullopt, false},
  };
  for (const Case& c : cases) {
    qor::xdr::api::Status status;
    status.set_error_code(c.code);
    if (c.message) status.set_message(*c.message);
    if (c.name == "empty status") {
      EXPECT_EQ(status.ByteSizeLong(), 0u) << "a success status encodes to nothing";
    }
    Post({Event(c.name)});
    env.server->Push(m::kUploadEvents, fakes::Answer(status));
    Run();
    EXPECT_EQ(queue->Len(), c.delivered ? 0 : 1) << c.name;
    while (queue->Len() > 0) (void)queue->Dequeue();
  }
}

TEST(ManagementConnection, PlainGrpcOverIpv6LoopbackWhenTlsIsOff) {
  testing::PipelineEnv env;
  env.port = 0;
  env.StartServer("[::1]:0", /*tls=*/false);
  ASSERT_TRUE(env.server);
  auto ctx = env.MakeContext();
  auto config = std::make_shared<Config>(*ctx->Config.Current());
  config->ServerHost = "::1";
  config->Tls = false;
  ctx->Config.Replace(config);
  ctx->Run.CheckServers = true;
  ctx->Run.UseNativeDNSResolver = true;
  auto clients = ConnectClients(*ctx, *env.info, env.Options());
  ASSERT_TRUE(clients.ok()) << clients.error().message();
  EXPECT_EQ((*clients)->RemoteAddress, "[::1]:" + std::to_string(env.port));
  EXPECT_EQ(env.server->Calls().size(), 4u);
  for (const auto& call : env.server->Calls()) {
    EXPECT_TRUE(call.peer.starts_with("ipv6:")) << call.peer;
  }
  // Both channels are plain: a TLS server refuses them.
  env.StartServer("[::1]:" + std::to_string(env.port), /*tls=*/true);
  ASSERT_TRUE(env.server);
  auto options = env.Options();
  options.HealthCheckTimeout = 5s;
  EXPECT_FALSE(ConnectClients(*ctx, *env.info, options).ok());
  EXPECT_EQ(env.server->Calls().size(), 0u);
}

TEST(ManagementConnection, OnlyTheEventChannelLimitsRequestSize) {
  testing::PipelineEnv env;
  ASSERT_TRUE(env.server);
  auto ctx = env.MakeContext();
  auto clients = ConnectClients(*ctx, *env.info, env.Options());
  ASSERT_TRUE(clients.ok());
  const std::string big(kMaxEventRequestBytes + 1, 'x');

  UploadBatch batch;
  batch.add_events()->set_event_id(big);
  qor::xdr::api::Status status;
  auto call = DefaultGrpcContext("machine-0001", 30s);
  const grpc::Status events = (*clients)->SolvaneServiceClient->UploadEvents(call.get(), batch, &status);
  EXPECT_EQ(events.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED) << events.error_message();
  EXPECT_EQ(env.server->CallCount(m::kUploadEvents), 0u);

  qor::xdr::api::FetchCurrentEdrConfigIdRequest request;
  request.mutable_metadata()->set_request_id(big);
  qor::xdr::api::FetchCurrentEdrConfigIdResponse response;
  call = DefaultGrpcContext("machine-0001", 30s);
  const grpc::Status configs = (*clients)->ConfigServiceClient->FetchCurrentEdrConfigId(call.get(), request, &response);
  EXPECT_TRUE(configs.ok()) << configs.error_message();
  EXPECT_EQ(env.server->CallCount("/qor.xdr.api.EdrConfigsService/FetchCurrentEdrConfigId"), 1u);
}

}  // namespace
}  // namespace travik
