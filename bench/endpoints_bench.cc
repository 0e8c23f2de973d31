// ProcessEvent calls per second over the engine's gRPC unix socket, from one and from eight
// client threads, with the worker draining the queue into the counting (no-op) host context.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "qor/xdr/zoral/zoral_service.grpc.pb.h"
#include "server/endpoints/proto_server.h"
#include "server/engine/engine.h"
#include "tests/support/engine/counting_context.h"
#include "tests/support/temp_dir.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // ProcessEventRequest.event

namespace {

using namespace zoral::server;
namespace zpb = ::qor::xdr::zoral;

struct Fixture {
  test_support::TempDir tmp{"endpoints-bench"};
  std::string dir = tmp.path().string();
  std::shared_ptr<Settings> settings = std::make_shared<Settings>();
  std::optional<EngineHandle> engine;
  CancellationToken stop;
  std::unique_ptr<ProtoServer> server;

  Fixture() {
    settings->core.engine.context_path = dir + "/ctx";
    settings->core.engine.queue.global_in_memory_capacity = 1'000'000;
    settings->core.server.pb_socket = dir + "/pb.sock";
    Engine e = Engine::from_settings(settings, make_counting_context_factory(), "hash");
    SharedState shared = e.shared();
    auto handle = EngineHandle::start(std::move(e), std::string("Engine"));
    if (!handle) std::abort();
    engine.emplace(std::move(handle).value());
    server = ProtoServer::start(
        EndpointContext{shared, engine->get_weak_handle(), nullptr, std::make_shared<ProcessMetrics>(), std::nullopt},
        stop);
    while (!std::filesystem::exists(dir + "/pb.sock")) usleep(10'000);
  }
  ~Fixture() {
    stop.cancel();
    server.reset();
    (void)engine->stop();
    engine->join();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ProcessEvent(benchmark::State& state) {
  auto channel = grpc::CreateChannel("unix:" + fixture().dir + "/pb.sock", grpc::InsecureChannelCredentials());
  auto stub = zpb::ZoralService::NewStub(channel);
  zpb::ProcessEventRequest request;
  auto* event = request.mutable_event();
  event->set_event_id("5b3e7a4c-0000-4000-8000-000000000001");
  event->set_cert_name("cert");
  event->mutable_host()->set_machine_id("bench-" + std::to_string(state.thread_index()));
  event->mutable_host()->set_name("bench-host");
  uint64_t refused = 0;
  for (auto _ : state) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    zpb::ZoralResponse reply;
    grpc::Status s = stub->ProcessEvent(&ctx, request, &reply);
    if (!s.ok()) ++refused;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_ProcessEvent)->Threads(1)->Threads(8)->UseRealTime()->MinTime(3.0);

// The same round trip through a method that does no work: what gRPC itself costs per call.
void BM_Ping(benchmark::State& state) {
  auto channel = grpc::CreateChannel("unix:" + fixture().dir + "/pb.sock", grpc::InsecureChannelCredentials());
  auto stub = zpb::ZoralService::NewStub(channel);
  google::protobuf::Empty request;
  for (auto _ : state) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    zpb::ZoralResponse reply;
    if (!stub->Ping(&ctx, request, &reply).ok()) state.SkipWithError("ping failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ping)->Threads(1)->Threads(8)->UseRealTime()->MinTime(3.0);

}  // namespace


