#include "edr/pipeline/controller.h"

#include <gtest/gtest.h>

#include <thread>

#include "edr/core/log_capture_for_test.h"
#include "edr/pipeline/management_clients.h"
#include "edr/pipeline/pipeline_test_env.h"

namespace travik {
namespace {

using namespace std::chrono_literals;
namespace m = fakes::methods;
namespace ep = qor::xdr::endpoint;

std::unique_ptr<EndpointEvent> Ev(const std::string& id, int64_t type = 10100) {
  auto e = std::make_unique<EndpointEvent>();
  e->set_event_id(id);
  e->set_event_type(type);
  return e;
}

// A controller over a fresh upload queue in the test's directory.
struct ControllerFixture {
  explicit ControllerFixture(bool record_only = true, bool connect = false) {
    ctx = env.MakeContext();
    ctx->Run.MaxDiskCacheSize = 512;
    if (connect) {
      EXPECT_TRUE(ConnectClients(*ctx, *env.info, env.Options()).ok());
    }
    auto q = UploadQueue::Make();
    queue = std::move(*q);
    auto made = Controller::NewController(*ctx, env.info,
                                          {Controller::WithDiskUploadQueue(queue),
                                           Controller::WithName("agent_event_controller"),
                                           Controller::WithoutEventSender(record_only)});
    EXPECT_TRUE(made.ok());
    c = *made;
    provider.ConnectToController(c.get());
  }
  // Every event that reached the queue, in order.
  std::vector<EndpointEvent> Queued() {
    queue->Flush();
    std::vector<EndpointEvent> out;
    for (auto batch = queue->Dequeue(); batch.ok(); batch = queue->Dequeue()) {
      for (const auto& e : batch->events()) out.push_back(e);
    }
    return out;
  }

  testing::PipelineEnv env;
  std::unique_ptr<Context> ctx;
  std::shared_ptr<UploadQueue> queue;
  std::shared_ptr<Controller> c;
  EventProvider provider;
};

TEST(Controller, WithoutAnAcceptanceCallbackEveryEventIsQueued) {
  ControllerFixture f;
  for (int64_t type : {10100, 10003, 13000, 10200}) {
    ASSERT_TRUE(f.provider.PostEvent(Ev(std::to_string(type), type)).ok());
  }
  const auto queued = f.Queued();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[1].event_type(), 10003);
  // The engine's report waits in a queue of its own, on disk already.
  EXPECT_EQ(f.queue->Reports().Len(), 1);
  EXPECT_EQ(f.c->Stats.Processed.load(), 0) << "no processing callback was set";
  f.c->OnTerminate();
}

TEST(Controller, ClosedControllerTakesNothing) {
  ControllerFixture f;
  int calls = 0;
  f.c->SetEventProcessors([&](EndpointEvent&) {
    ++calls;
    return EventProcessingResult{EventProcessingResult::EventProcessed};
  });
  f.c->OnEvent = [&](EndpointEvent&) {
    ++calls;
    return EventProcessingResult{EventProcessingResult::EventAccepted};
  };
  f.c->OnTerminate();
  EXPECT_EQ(f.c->State(), 0);
  auto posted = f.provider.PostEvent(Ev("late"));
  ASSERT_FALSE(posted.ok());
  EXPECT_EQ(posted.error().message(), "Event channel closed");
  EXPECT_TRUE(posted.error().Is(ErrEventChannelClosed()));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(f.c->Stats.Processed.load(), 0);
}

TEST(Controller, StatsReportOnlyWhatIsCounted) {
  ControllerFixture f;
  f.c->SetEventProcessors([](EndpointEvent&) { return EventProcessingResult{EventProcessingResult::EventProcessed}; });
  f.c->OnEvent = [](EndpointEvent& e) {
    return EventProcessingResult{e.event_id() == "drop" ? 72u : 1u};
  };
  for (const char* id : {"keep", "drop", "keep", "drop", "drop"}) ASSERT_TRUE(f.provider.PostEvent(Ev(id)).ok());
  f.queue->Flush();
  const proto::EventControllerStatus s = f.c->GetStats();
  EXPECT_EQ(s.processed(), 5u);
  EXPECT_EQ(s.filtered(), 3u);
  EXPECT_EQ(s.on_disk(), 1u);  // one sealed batch in memory
  EXPECT_EQ(s.max_cache_size(), 512u);
  EXPECT_EQ(s.sent(), 0u);
  EXPECT_EQ(s.queued_flushes(), 0u);
  EXPECT_EQ(s.in_memory(), 0u);
  EXPECT_EQ(s.flush_period(), 0u);
  EXPECT_EQ(s.cache_disk_size(), 0u);
  EXPECT_EQ(s.dropped(), 0u);
  f.c->OnTerminate();
}

// Host text that is not UTF-8 is repaired before anyone sees the event, so
// the batch it lands in can always be encoded and read back.
TEST(Controller, PostedTextIsMadeValidUtf8) {
  ControllerFixture f;
  std::string seen_by_processor;
  f.c->SetEventProcessors([&](EndpointEvent& e) {
    seen_by_processor = e.process().cmdline();
    return EventProcessingResult{EventProcessingResult::EventProcessed};
  });
  auto e = Ev("bad-text");
  e->mutable_process()->set_cmdline("cat /tmp/\xC3\x28");
  e->mutable_process()->mutable_image()->mutable_file()->set_path("/tmp/\xFF\xFE");
  e->mutable_data()->mutable_file_open()->mutable_file()->set_path("ok/\xE2\x82");
  e->set_parent_event_id("\x80");
  ASSERT_TRUE(f.provider.PostEvent(std::move(e)).ok());
  EXPECT_EQ(seen_by_processor, "cat /tmp/\xEF\xBF\xBD(");
  f.queue->Flush();
  auto batch = f.queue->Dequeue();
  ASSERT_TRUE(batch.ok());
  UploadBatch decoded;
  ASSERT_TRUE(decoded.ParseFromString(batch->SerializeAsString()));
  const auto& q = decoded.events(0);
  EXPECT_EQ(q.process().image().file().path(), "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(q.data().file_open().file().path(), "ok/\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(q.parent_event_id(), "\xEF\xBF\xBD");
  f.c->OnTerminate();
}

TEST(Controller, UrgentEventGoesOutAloneAndIsNotQueued) {
  struct Case {
    std::string name;
    fakes::Reply reply;
    std::string log;
  };
  qor::xdr::api::Status ok;
  const std::vector<Case> cases = {
      {"delivered", fakes::Answer(ok), "Sending event EVENT_TYPE_HEARTBEAT immediately"},
      {"refused", fakes::Fail(grpc::StatusCode::UNAVAILABLE, "try later"),
       "Unable to send event EVENT_TYPE_HEARTBEAT immediately: "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ControllerFixture f(/*record_only=*/false, /*connect=*/true);
    f.env.server->Push(m::kUploadEvents, k.reply);
    f.c->OnEvent = [](EndpointEvent&) { return EventProcessingResult{129}; };
    log::ScopedLogCapture capture;
    ASSERT_TRUE(f.provider.PostEvent(Ev("heartbeat", 10003)).ok());
    ASSERT_TRUE(f.env.server->WaitForCalls(m::kUploadEvents, 1, 10s));
    f.c->OnTerminate();
    EXPECT_EQ(f.queue->Len(), 0);
    f.c.reset();  // waits for the upload task
    EXPECT_TRUE(capture.sink().Contains(k.log));
    const auto calls = f.env.server->Calls(m::kUploadEvents);
    ASSERT_EQ(calls.size(), 1u);
    const auto& req = static_cast<const UploadBatch&>(*calls[0].request);
    ASSERT_EQ(req.events_size(), 1);
    EXPECT_EQ(req.events(0).event_id(), "heartbeat");
    EXPECT_EQ(calls[0].machine_id, "machine-0001");
  }
}

TEST(Controller, LoopStartNamesEveryField) {
  ControllerFixture f;
  log::ScopedLogCapture capture;
  std::thread loop([&] {
    MessageBus bus;
    (void)f.c->DoWork(bus);
  });
  f.c->OnTerminate();
  loop.join();
  const auto records = capture.sink().Records();
  std::string line;
  for (const auto& r : records) {
    if (r.message.starts_with("Starting events controller loop: ")) line = r.message;
  }
  ASSERT_FALSE(line.empty());
  for (const char* field : {"&{Debuggable:{debug:false} state:", " uploadQueue:0x", " eventProcessorsCallback:<nil>",
                            " pool:0x", " sender:<nil>", " context:0x", " name:agent_event_controller",
                            " OnEvent:<nil>", " Stats:{Sent:0 Processed:0 Filtered:0 QueuedFlushes:0}}"}) {
    EXPECT_NE(line.find(field), std::string::npos) << field << " in " << line;
  }
  EXPECT_TRUE(capture.sink().Contains("Message bus: 0x"));
}

TEST(PrintEventWithFilter, LineAndLevelFollowTheVerdict) {
  ep::Event exec;
  exec.set_event_type(10200);
  exec.mutable_process()->set_process_id(10);
  exec.mutable_process()->mutable_image()->mutable_file()->set_path("/usr/bin/bash");
  exec.mutable_data()->mutable_process_exec()->mutable_target()->set_process_id(11);
  exec.mutable_data()->mutable_process_exec()->mutable_target()->mutable_image()->mutable_file()->set_path(
      "/usr/bin/id");
  ep::Event exec_without_process = exec;
  exec_without_process.clear_process();
  ep::Event open;
  open.set_event_type(10100);
  open.mutable_process()->mutable_image()->mutable_file()->set_path("/usr/bin/cat");
  open.mutable_data()->mutable_file_open()->mutable_file()->set_path("/etc/passwd");
  ep::Event unknown;
  unknown.set_event_type(13000);

  struct Case {
    std::string name;
    const ep::Event* event;
    uint64_t result;
    std::string label, line;
    log::Level level;
  };
  const std::vector<Case> cases = {
      {"accepted exec", &exec, 1, "", "[EVENT_TYPE_PROCESS_CREATED/a______:]: /usr/bin/bash: /usr/bin/id: parent 10, child 11",
       log::Level::kInfo},
      {"exec without a process record", &exec_without_process, 72, "NF",
       "[EVENT_TYPE_PROCESS_CREATED/___D__F:NF]: : /usr/bin/id", log::Level::kInfo},  // warnings log at info
      {"filtered open", &open, 64, "PF", "[EVENT_TYPE_FILE_OPEN/______F:PF]: /usr/bin/cat: /etc/passwd",
       log::Level::kDebug},
      {"type outside the enumeration", &unknown, 0, "F", "[/_______:F]: : ", log::Level::kDebug},
  };
  for (const Case& c : cases) {
    log::ScopedLogCapture capture;
    PrintEventWithFilter(*c.event, EventProcessingResult{c.result}, c.label);
    const auto records = capture.sink().Records();
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0].message, c.line) << c.name;
    EXPECT_EQ(records[0].level, c.level) << c.name;
  }
}

}  // namespace
}  // namespace travik
