// Events per second through the signature pass with 345 no-op signatures: every signature
// offered every event, against per-kind dispatch where each signature wants one kind.
#include <benchmark/benchmark.h>

#include "core/plugin/dispatch.h"

namespace zoral::plugins {
namespace {

namespace ev = types::events;

struct NoopSig : Signature {
  std::string n;
  std::vector<std::size_t> kinds;
  NoopSig(std::string name, std::vector<std::size_t> k) : n(std::move(name)), kinds(std::move(k)) {}
  std::string_view name() const override { return n; }
  std::string_view type_name() const override { return "NoopSig"; }
  std::size_t object_size() const override { return sizeof(*this); }
  types::LazyString description(const MarkList&) const override { return {}; }
  std::string_view uuid() const override { return ""; }
  std::vector<std::size_t> interested_kinds() const override { return kinds; }
  bool on_event(PluginHost&, const Event&, const TriggerReason&) override { return false; }
};

struct BenchHost : PluginHost {
  Plugins<Monitor> m; Plugins<Helper> h; SignatureTable s; Plugins<Scoring> sc; Plugins<Reporting> r;
  Platform platform() const override { return Platform::Linux; }
  std::string_view machine_id() const override { return "m"; }
  std::string_view cert_name() const override { return "c"; }
  void set_identity(std::string_view, std::string_view) override {}
  void set_hostname(std::string_view) override {}
  void set_created_at_if_absent(SystemTime) override {}
  Plugins<Monitor>& monitors() override { return m; }
  Plugins<Helper>& helpers() override { return h; }
  SignatureTable& signatures() override { return s; }
  Plugins<Scoring>& scoring() override { return sc; }
  Plugins<Reporting>& reporting() override { return r; }
  void update_platform(SystemTime) override {}
  void insert_user_mark(const UserRuleMatch&) override {}
  Signature::MarkList active_marks(std::string_view) const override { return {}; }
  Signature::MarkList history_marks(std::string_view) const override { return {}; }
  Signature::MarkList user_sigma_marks(std::string_view) const override { return {}; }
  Signature::MarkList current_marks(std::string_view) const override { return {}; }
  void age_reported_marks(SystemTime, const std::unordered_set<std::uint64_t>&, const std::unordered_set<std::string>&) override {}
  void clear_user_sigma_marks() override {}
  ReleasedEvents take_released_events() override { return {}; }
  void drop_delayed_of(std::string_view) override {}
  void release_all_delayed(const TriggerReason&) override {}
  std::vector<types::SolvaneFileVerdictReport> take_file_verdicts() override { return {}; }
  std::vector<serde::Value> take_pending_requests() override { return {}; }
};

void run(benchmark::State& state, bool per_kind) {
  BenchHost host;
  for (int i = 0; i < 345; ++i) {
    std::vector<std::size_t> kinds;
    if (per_kind) kinds = {static_cast<std::size_t>(i % 92)};  // spread over the engine kinds
    host.s.add(std::make_unique<NoopSig>("sig_" + std::to_string(1000 + i), kinds));
  }
  std::vector<Event> events(64);
  for (std::size_t i = 0; i < events.size(); ++i) {
    events[i].meta.id = "e" + std::to_string(i);
    events[i].e = i % 2 ? ev::Events::make<26>(ev::KindPayload<26>::type{}) : ev::Events::make<39>(ev::KindPayload<39>::type{});
  }
  PluginsLiveConfig live;
  for (auto _ : state) {
    for (const Event& e : events) benchmark::DoNotOptimize(on_signature_event(host, e, TriggerReason::normal(), false, live));
  }
  state.SetItemsProcessed(state.iterations() * events.size());
}

void BM_SignaturePassAllSignatures(benchmark::State& s) { run(s, false); }
void BM_SignaturePassPerKind(benchmark::State& s) { run(s, true); }
BENCHMARK(BM_SignaturePassAllSignatures);
BENCHMARK(BM_SignaturePassPerKind);

}  // namespace
}  // namespace zoral::plugins
