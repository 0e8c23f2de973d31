// Marks table throughput at its caps: inserts into a signature holding 500
// active marks (each insert evicts the oldest), and upkeep sweeps over a table
// holding 500 active and 1000 historic marks per signature.
#include <benchmark/benchmark.h>

#include "core/marks/marks.h"

namespace {

using zoral::marks::Mark;
using zoral::marks::Marks;

Mark make_mark(int i, std::int64_t secs) {
  zoral::types::events::Event e;
  e.meta.id = "event-" + std::to_string(i);
  e.meta.time = zoral::types::SystemTime{secs, 0};
  Mark m = Mark::new_(e);
  m.group_id = static_cast<std::uint64_t>(i % 8);
  m.severity = 1;
  return m;
}

void BM_InsertAtActiveCap(benchmark::State& state) {
  Marks t;
  int i = 0;
  for (; i < 500; ++i) t.insert_with_ttl("sig", make_mark(i, 1000), Marks::ttl(), Marks::active_ttl());
  for (auto _ : state) {
    state.PauseTiming();
    Mark m = make_mark(i++, 1000);
    state.ResumeTiming();
    t.insert_with_ttl("sig", std::move(m), Marks::ttl(), Marks::active_ttl());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertAtActiveCap);

// One sweep that expires nothing and moves nothing: the steady cost of upkeep.
void BM_UpdateSweepAtCaps(benchmark::State& state) {
  const int signatures = static_cast<int>(state.range(0));
  Marks t;
  for (int s = 0; s < signatures; ++s) {
    const std::string name = "sig" + std::to_string(s);
    for (int i = 0; i < 1000; ++i) t.insert_with_ttl(name, make_mark(i, 1000), Marks::ttl(), Marks::active_ttl());
    t.move_active_to_history();  // 500 into history
    for (int i = 0; i < 1000; ++i) t.insert_with_ttl(name, make_mark(1000 + i, 1000), Marks::ttl(), Marks::active_ttl());
    t.move_active_to_history();  // history at 1000
    for (int i = 0; i < 500; ++i) t.insert_with_ttl(name, make_mark(5000 + i, 1000), Marks::ttl(), Marks::active_ttl());
  }
  for (auto _ : state) t.update(zoral::types::SystemTime{1100, 0});
  state.SetItemsProcessed(state.iterations() * signatures * 1500);
  state.counters["marks"] = signatures * 1500.0;
}
BENCHMARK(BM_UpdateSweepAtCaps)->Arg(1)->Arg(10);

// A sweep that moves a full active queue of 500 into a full history.
void BM_UpdateMovesFullQueue(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Marks t;
    for (int i = 0; i < 1000; ++i) t.insert_with_ttl("sig", make_mark(i, 1000), Marks::ttl(), Marks::active_ttl());
    t.move_active_to_history();
    for (int i = 0; i < 1000; ++i) t.insert_with_ttl("sig", make_mark(1000 + i, 1000), Marks::ttl(), Marks::active_ttl());
    t.move_active_to_history();
    for (int i = 0; i < 500; ++i) t.insert_with_ttl("sig", make_mark(5000 + i, 1000), Marks::ttl(), Marks::active_ttl());
    state.ResumeTiming();
    t.update(zoral::types::SystemTime{1200, 0});
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_UpdateMovesFullQueue);

}  // namespace
