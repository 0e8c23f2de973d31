// kill_loop_agent.cc — the agent's event pipeline (events controller, upload
// queue on disk, event sender) fed with numbered events, for the kill-loop
// benchmark, which kills it at random moments. It tells fd 3 what it did:
//   ready                 the queue is open and the sender runs
//   posted <seq>          events up to <seq> were accepted
//   sealed <seq>          a batch ending with event <seq> was sealed
//   report <seq>          the report <seq> was accepted (stored)
//   drained               (drain mode) nothing is left to upload
// Usage: kill_loop_agent DIR PORT CA_PEM CERT_BARE KEY_BARE BASE RATE BOUND_MS [drain]
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "edr/core/log.h"
#include "edr/pipeline/controller.h"
#include "edr/pipeline/management_clients.h"
#include "edr/pipeline/pipeline_test_env.h"

namespace {

using namespace std::chrono_literals;

void Tell(const std::string& line) {
  const std::string out = line + "\n";
  (void)!::write(3, out.data(), out.size());
}

travik::EndpointEvent Event(const std::string& id, int64_t type) {
  travik::EndpointEvent e;
  e.set_event_id(id);
  e.set_event_type(type);
  e.mutable_host()->set_name("kill-loop-host");
  e.mutable_host()->set_machine_id("machine-0001");
  e.mutable_time()->set_seconds(::time(nullptr));
  e.mutable_process()->set_cmdline("/usr/bin/kill-loop --event " + id + " --padding 0123456789abcdef0123456789abcdef");
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 9) {
    std::fprintf(stderr, "usage: %s DIR PORT CA_PEM CERT KEY BASE RATE BOUND_MS [drain]\n", argv[0]);
    return 2;
  }
  travik::log::SetGlobalLogger(std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_mt>()),
                               true);
  const std::string dir = argv[1];
  const int port = std::stoi(argv[2]);
  const int64_t base = std::stoll(argv[6]);
  const int rate = std::stoi(argv[7]);
  const auto bound = std::chrono::milliseconds(std::stoll(argv[8]));
  const bool drain = argc > 9 && std::string(argv[9]) == "drain";

  travik::Context ctx;
  auto config = std::make_shared<travik::Config>();
  config->ServerHost = "127.0.0.1";
  config->ServerPort = port;
  config->HttpHost = travik::testing::PipelineEnv::kServerName;
  config->Tls = true;
  config->TlsClientCert = test_support::ReadAll(argv[4]);
  config->TlsClientKey = test_support::ReadAll(argv[5]);
  ctx.Config.Replace(config);
  ctx.Runtime.WorkingDir = dir;
  travik::ConnectOptions options;
  options.RootCertsPem = test_support::ReadAll(argv[3]);
  auto info = std::make_shared<travik::testing::FixedEndpointInfo>();
  if (auto clients = travik::ConnectClients(ctx, *info, options); !clients) {
    std::fprintf(stderr, "connect: %s\n", clients.error().message().c_str());
    return 1;
  }
  auto queue = travik::UploadQueue::Make({travik::WithDiskWriteBound(bound)});
  if (!queue) return 1;
  std::shared_ptr<travik::UploadQueue> q = std::move(*queue);
  auto controller = travik::Controller::NewController(
      ctx, info,
      {travik::Controller::WithDiskUploadQueue(q), travik::Controller::WithName("agent_event_controller"),
       travik::Controller::WithBatchSize(travik::UploadQueue::kDefaultBatchSize)});
  if (!controller) {
    std::fprintf(stderr, "controller: %s\n", controller.error().message().c_str());
    return 1;
  }
  std::thread loop([c = *controller] {
    travik::MessageBus bus;
    (void)c->DoWork(bus);
  });
  loop.detach();  // the process ends by a kill or by _exit
  travik::EventProvider provider;
  provider.ConnectToController(controller->get());
  Tell("ready");

  if (drain) {
    auto quiet_since = std::chrono::steady_clock::now();
    for (;;) {
      std::this_thread::sleep_for(100ms);
      if (q->Len() > 0 || q->Reports().Len() > 0) quiet_since = std::chrono::steady_clock::now();
      if (std::chrono::steady_clock::now() - quiet_since > 3s) break;
    }
    Tell("drained");
    std::fflush(nullptr);
    ::_exit(0);
  }

  // A steady stream; every 500th event also yields an engine report.
  const auto start = std::chrono::steady_clock::now();
  for (int64_t n = 0;; ++n) {
    const int64_t seq = base + n;
    if (!provider.PostEvent(std::make_unique<travik::EndpointEvent>(Event("kl-" + std::to_string(seq), 10100))).ok()) {
      return 1;
    }
    // The 1025th event of a batch seals the 1024 before it.
    if (n > 0 && n % travik::UploadQueue::kDefaultBatchSize == 0) Tell("sealed " + std::to_string(seq - 1));
    if (n % 64 == 0) Tell("posted " + std::to_string(seq));
    if (n % 500 == 250) {
      auto report = std::make_unique<travik::EndpointEvent>(Event("kr-" + std::to_string(seq), 13000));
      report->set_parent_event_id("{\"report\":" + std::to_string(seq) + "}");
      if (provider.PostEvent(std::move(report)).ok()) Tell("report " + std::to_string(seq));
    }
    std::this_thread::sleep_until(start + std::chrono::microseconds((n + 1) * 1000000 / rate));
  }
}
