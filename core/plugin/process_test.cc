#include <gtest/gtest.h>

#include "core/plugin/process.h"

#include <sstream>

#include "core/plugin/testing/stub_host.h"
#include "qor/xdr/endpoint/endpoint.pb.h"
#include "tests/support/engine/log_capture.h"

namespace zoral::plugins {
namespace {

using Log = std::vector<std::string>;
namespace ev = types::events;

Event make_event(std::string id, std::size_t kind) {
  Event e;
  e.meta.id = std::move(id);
  e.meta.machine_id = "m1";
  if (kind == 39) e.e = ev::Events::make<39>(ev::KindPayload<39>::type{});
  if (kind == 26) e.e = ev::Events::make<26>(ev::KindPayload<26>::type{});
  return e;
}

struct FakeMonitor : Monitor {
  std::vector<Event> events;
  std::string_view name() const override { return "lin,proto"; }
  std::string_view type_name() const override { return "FakeMonitor"; }
  std::size_t object_size() const override { return sizeof(*this); }
  Result<ParsedBatch> parse_events(PluginHost&, const Batch&, bool, bool, const PluginsLiveConfig&) override {
    ParsedBatch pb;
    pb.events = events;
    pb.raw_events_count = events.size();
    return pb;
  }
};

struct RecHelper : Helper {
  std::string n;
  Log* log;
  bool throws = false;
  RecHelper(std::string name, Log* l, bool t = false) : n(std::move(name)), log(l), throws(t) {}
  std::string_view name() const override { return n; }
  std::string_view type_name() const override { return "RecHelper"; }
  std::size_t object_size() const override { return sizeof(*this); }
  bool on_event(PluginHost&, const Event& e) override {
    if (throws) throw std::runtime_error("boom");
    log->push_back("helper " + n + " " + e.meta.id);
    return true;
  }
};

struct RecSig : Signature {
  std::string n;
  Log* log;
  std::vector<std::size_t> kinds;
  bool throws = false;
  RecSig(std::string name, Log* l, std::vector<std::size_t> k = {}) : n(std::move(name)), log(l), kinds(std::move(k)) {}
  std::string_view name() const override { return n; }
  std::string_view type_name() const override { return "RecSig"; }
  std::size_t object_size() const override { return sizeof(*this); }
  types::LazyString description(const MarkList&) const override { return types::LazyString::new_("d"); }
  std::string_view uuid() const override { return "00000000-0000-0000-0000-000000000000"; }
  std::vector<std::size_t> interested_kinds() const override { return kinds; }
  bool on_event(PluginHost&, const Event& e, const TriggerReason& t) override {
    if (throws) throw std::runtime_error("boom");
    log->push_back("sig " + n + " " + e.meta.id + " " + t.debug());
    return true;
  }
  bool on_event_stateless(PluginHost&, const Event& e, const TriggerReason&) override {
    log->push_back("stateless " + n + " " + e.meta.id);
    return true;
  }
};

struct RecScoring : Scoring {
  Log* log;
  bool verdict;
  bool user_sigma;
  std::string n;
  RecScoring(std::string name, Log* l, bool v, bool us = false) : log(l), verdict(v), user_sigma(us), n(std::move(name)) {}
  std::string_view name() const override { return n; }
  std::string_view type_name() const override { return "RecScoring"; }
  std::size_t object_size() const override { return sizeof(*this); }
  std::optional<report::ScoringReport> score(const PluginHost&, const std::vector<const SignatureTable*>& t) override {
    log->push_back("score " + n + " tables " + std::to_string(t.size()));
    report::ScoringReport r;
    r.name = n;
    r.verdict = verdict;
    r.consider = true;
    r.is_user_sigma = user_sigma;
    return r;
  }
};

struct RecReporting : Reporting {
  Log* log;
  explicit RecReporting(Log* l) : log(l) {}
  std::string_view name() const override { return "file"; }
  std::string_view type_name() const override { return "RecReporting"; }
  std::size_t object_size() const override { return sizeof(*this); }
  Result<void> on_report(const report::Report& r) override {
    log->push_back("report " + std::to_string(r.linux_report()->scores.size()));
    return Error::msg("disk full");  // dropped by the dispatch
  }
};

// Records what the batch asks of the host's marks and delayed events.
struct FakeHost : testing::StubHost {
  Log* log;
  ReleasedEvents waiting;  // released when a dead-host reason comes
  ReleasedEvents released;
  explicit FakeHost(Log* l) : log(l) {
    mid.clear();  // set by the batch
    cert.clear();
  }
  void age_reported_marks(SystemTime, const std::unordered_set<std::uint64_t>&,
                          const std::unordered_set<std::string>&) override {
    log->push_back("age marks");
  }
  void clear_user_sigma_marks() override { log->push_back("clear user sigma"); }
  ReleasedEvents take_released_events() override { return std::exchange(released, {}); }
  void drop_delayed_of(std::string_view s) override { log->push_back("drop delayed " + std::string(s)); }
  void release_all_delayed(const TriggerReason& r) override {
    log->push_back("release all " + r.debug());
    released = std::exchange(waiting, {});
  }
};

struct FakeModules : SignatureModules {
  mutable std::shared_mutex m;
  SignatureTable user;
  std::shared_mutex& lock() const override { return m; }
  std::vector<const SignatureTable*> all_modules(std::string_view) const override { return {&user}; }
  std::vector<const SignatureTable*> reserved_modules() const override { return {}; }
  const SignatureTable* module(std::string_view) const override { return &user; }
};

struct FakeBuilder : ReportBuilder {
  report::Report build(const PluginHost&, std::vector<report::ScoringReport> scores,
                       std::vector<report::SignatureReport>, std::vector<std::uint64_t>) const override {
    return report::new_for_linux({}, std::move(scores), {});
  }
};

Batch lin_batch() { return Batch::from_proto_event("lin_proto", "cert", "m1", {}); }

TEST(Process, RunsTheBatchInOrder) {
  Log log;
  FakeHost host(&log);
  auto mon = std::make_unique<FakeMonitor>();
  mon->events = {make_event("e1", 26), make_event("e2", 39)};
  host.monitors().add(std::move(mon));
  host.helpers().add(std::make_unique<RecHelper>("b_helper", &log));
  host.helpers().add(std::make_unique<RecHelper>("a_helper", &log));
  host.signatures().add(std::make_unique<RecSig>("sig_b", &log));
  host.signatures().add(std::make_unique<RecSig>("sig_a", &log, std::vector<std::size_t>{26}));  // ProcessCreated only
  host.scoring().add(std::make_unique<RecScoring>("simple", &log, true));
  host.scoring().add(std::make_unique<RecScoring>("user", &log, true, true));
  host.reporting().add(std::make_unique<RecReporting>(&log));
  ReleasedEvents::Entry held{TriggerReason::normal(), {{"sig_b", {make_event("held", 26)}}}};
  host.waiting.entries.push_back(held);
  FakeModules modules;
  modules.user.add(std::make_unique<RecSig>("user_rule", &log));
  FakeBuilder builder;
  std::atomic<std::uint64_t> buried{0};

  PluginsLiveConfig live;
  auto out = process(host, lin_batch(), false, true, false, live, {nullptr, &buried, &modules, &builder});
  ASSERT_EQ(out.index(), 2u);
  const auto& done = std::get<ProcessedBatch>(out);
  EXPECT_EQ(log, (Log{
                     "helper a_helper e1", "helper b_helper e1", "sig sig_a e1 Normal", "sig sig_b e1 Normal",
                     "helper a_helper e2", "helper b_helper e2", "sig sig_b e2 Normal",
                     "stateless user_rule e1", "stateless user_rule e2",
                     "release all HostShutdown", "sig sig_b held HostShutdown",
                     "score simple tables 2", "score user tables 2",
                     "report 1", "age marks", "report 1", "clear user sigma",
                 }));
  EXPECT_TRUE(done.host_shutdown);
  EXPECT_EQ(done.events_count, 2u);
  // Per signature: sig_b ran on both events, the stateless one once per event.
  EXPECT_EQ(done.exec_stats.signatures.at("sig_a").count, 1u);
  EXPECT_EQ(done.exec_stats.signatures.at("sig_b").count, 2u);
  EXPECT_EQ(done.exec_stats.signatures.at("user_rule").count, 2u);
  EXPECT_EQ(done.exec_stats.slowest_events_by_signature.count("user_rule"), 1u);
}

TEST(Process, ContainsAPanickingHelperAndHonoursLiveSwitches) {
  struct Case {
    PluginsLiveConfig live;
    Log expected;
    std::vector<std::string> errors;  // the error lines, in order
  };
  auto& logs = zoral::testing::LogCapture::get();
  for (const Case& c : std::initializer_list<Case>{
           {{},
            {"helper c_helper e1", "sig sig_a e1 Normal"},
            {"ERROR [machine_id: m1] Helper processing b_helper panicked! Event id: e1",
             "ERROR [machine_id: m1] Signature processing sig_b panicked! Event id: e1. Trigger reason: Normal"}},
           {{{"sig_a", "sig_b"}, {"c_helper"}, {}, {}},
            {},
            {"ERROR [machine_id: m1] Helper processing b_helper panicked! Event id: e1"}},
       }) {
    Log log;
    FakeHost host(&log);
    auto mon = std::make_unique<FakeMonitor>();
    mon->events = {make_event("e1", 26)};
    host.monitors().add(std::move(mon));
    host.helpers().add(std::make_unique<RecHelper>("b_helper", &log, true));
    host.helpers().add(std::make_unique<RecHelper>("c_helper", &log));
    host.signatures().add(std::make_unique<RecSig>("sig_a", &log));
    auto throwing = std::make_unique<RecSig>("sig_b", &log);
    throwing->throws = true;
    host.signatures().add(std::move(throwing));
    logs.clear();
    auto out = process(host, lin_batch(), false, true, false, c.live, {});
    ASSERT_EQ(out.index(), 2u);
    EXPECT_EQ(log, c.expected);
    std::vector<std::string> errors;
    std::istringstream lines(logs.text());
    for (std::string line; std::getline(lines, line);)
      if (auto at = line.find(" ERROR "); at != std::string::npos) errors.push_back(line.substr(at + 1));
    EXPECT_EQ(errors, c.errors);
    // The throwing helper's time is recorded, the live-disabled ones record nothing.
    const auto& stats = std::get<ProcessedBatch>(out).exec_stats;
    EXPECT_EQ(stats.helpers.count("b_helper"), 1u);
    EXPECT_EQ(stats.helpers.count("c_helper"), c.expected.empty() ? 0u : 1u);
  }
}

TEST(Process, MonitorChoiceFailures) {
  struct Case { std::string monitor, error; };
  for (const Case& c : std::initializer_list<Case>{
           {"lin_x", "[machine_id: m1] Incorrect monitor version: lin_x"},
           {"lin", "[machine_id: m1] Incorrect monitor version: lin"},
           {"ep_30", "[machine_id: m1] Incorrect monitor version: ep_30"},
           {"ep_61", "[machine_id: m1] Specified monitor ep_61 is not found"},
       }) {
    Log log;
    FakeHost host(&log);
    auto out = process(host, Batch::from_proto_event(c.monitor, "cert", "m1", {}), false, false, false, {}, {});
    ASSERT_EQ(out.index(), 0u) << c.monitor;
    EXPECT_EQ(std::get<Error>(out).to_string(), c.error);
  }
}

TEST(Process, NoEventsIsNothing) {
  Log log;
  FakeHost host(&log);
  host.monitors().add(std::make_unique<FakeMonitor>());
  EXPECT_EQ(process(host, lin_batch(), true, false, false, {}, {}).index(), 1u);
}

TEST(Process, OlderEventIsBuriedInTime) {
  // Each row is one batch of a host of its own: event times in order, then what was counted.
  struct Case {
    std::string host;
    std::vector<SystemTime> times;
    std::uint64_t counted;
  };
  for (const Case& c : std::vector<Case>{
           {"first-event", {{100, 0}}, 0},
           {"same-time", {{100, 7}, {100, 7}}, 0},
           {"one-nanosecond-earlier", {{100, 7}, {100, 6}}, 1},
           {"later-after-earlier", {{200, 0}, {100, 5}, {150, 0}}, 1},  // the store moved back to 100
           {"seconds-first", {{100, 999'999'999}, {99, 0}, {99, 1}}, 1},
       }) {
    Log log;
    FakeHost host(&log);
    auto mon = std::make_unique<FakeMonitor>();
    for (const SystemTime& t : c.times) {
      Event e = make_event("e", 26);
      e.meta.machine_id = c.host;
      e.meta.time = t;
      mon->events.push_back(e);
    }
    host.monitors().add(std::move(mon));
    std::atomic<std::uint64_t> buried{0};
    (void)process(host, lin_batch(), false, false, false, {}, {nullptr, &buried, nullptr, nullptr});
    EXPECT_EQ(buried.load(), c.counted) << c.host;
    auto counts = stored_event_times_counter();
    EXPECT_EQ(counts.count(c.host) ? counts.at(c.host) : 0u, c.counted) << c.host;
  }
}

TEST(Process, EventsWithoutAMachineIdLeaveTheTimesAlone) {
  Log log;
  FakeHost host(&log);
  auto mon = std::make_unique<FakeMonitor>();
  for (std::int64_t secs : {300, 100}) {
    Event e = make_event("e", 26);
    e.meta.machine_id.reset();
    e.meta.time = {secs, 0};
    mon->events.push_back(e);
  }
  host.monitors().add(std::move(mon));
  auto before = stored_event_times_counter();
  std::atomic<std::uint64_t> buried{0};
  (void)process(host, lin_batch(), false, false, false, {}, {nullptr, &buried, nullptr, nullptr});
  EXPECT_EQ(buried.load(), 0u);
  EXPECT_EQ(stored_event_times_counter(), before);
}

TEST(DeadHost, RefusesOtherReasons) {
  Log log;
  FakeHost host(&log);
  on_dead_host(host, TriggerReason::normal());
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace zoral::plugins
