// Disk-queue push and pop of 1024-event batches (every push synced), and
// events per second uploaded to the fake management server over TLS.
#include <benchmark/benchmark.h>

#include "edr/pipeline/disk_queue.h"
#include "edr/pipeline/event_sender.h"
#include "edr/pipeline/pipeline_test_env.h"
#include "edr/pipeline/proto_encoder.h"

namespace travik {
namespace {

UploadBatch MakeBatch(int n) {
  UploadBatch b;
  for (int i = 0; i < n; ++i) {
    auto* e = b.add_events();
    e->set_event_id("6F1C2A4E-0B7D-4C55-9E21-3A5B8C7D9E0F");
    e->set_event_type(10100);
    e->mutable_host()->set_name("bench-host");
    e->mutable_host()->set_machine_id("machine-0001");
    e->mutable_time()->set_seconds(1700000000 + i);
    e->set_cert_name("agent-0001");
  }
  return b;
}

void BM_DiskQueuePushPop(benchmark::State& state) {
  test_support::TempDir tmp;
  auto q = DiskQueue<UploadBatch>::Make(tmp.path(), std::make_shared<ProtoEncoder<UploadBatch>>());
  if (!q.ok() || !(*q)->OpenAt(tmp.path()).ok()) {
    state.SkipWithError("open failed");
    return;
  }
  const UploadBatch batch = MakeBatch(1024);
  for (auto _ : state) {
    if (!(*q)->Push(batch).ok()) state.SkipWithError("push failed");
    auto popped = (*q)->Pop();
    benchmark::DoNotOptimize(popped);
  }
  state.counters["batches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batch.ByteSizeLong()));
}
BENCHMARK(BM_DiskQueuePushPop)->UseRealTime()->MinTime(2.0);

void BM_DiskQueuePush(benchmark::State& state) {
  test_support::TempDir tmp;
  auto q = DiskQueue<UploadBatch>::Make(tmp.path(), std::make_shared<ProtoEncoder<UploadBatch>>());
  if (!q.ok() || !(*q)->OpenAt(tmp.path()).ok()) return;
  const UploadBatch batch = MakeBatch(1024);
  for (auto _ : state) {
    if (!(*q)->Push(batch).ok()) state.SkipWithError("push failed");
  }
  state.counters["batches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DiskQueuePush)->UseRealTime()->MinTime(2.0);

void BM_UploadOverTls(benchmark::State& state) {
  testing::PipelineEnv env;
  auto ctx = env.MakeContext();
  auto clients = ConnectClients(*ctx, *env.info, env.Options());
  if (!clients.ok()) {
    state.SkipWithError("connect failed");
    return;
  }
  auto q = UploadQueue::Make();
  auto queue = std::move(*q);
  EventSender sender([c = *clients] { return c->SolvaneServiceClient; }, env.info);
  sender.SetUploadQueue(queue.get());
  const UploadBatch batch = MakeBatch(1024);
  MessageBus bus;
  for (auto _ : state) {
    for (const auto& e : batch.events()) (void)queue->Enqueue(e);
    queue->Flush();
    (void)sender.DoWork(bus);
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(sender.EventsSent()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UploadOverTls)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace travik
