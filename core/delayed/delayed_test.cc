#include "core/delayed/delayed.h"

#include <gtest/gtest.h>

#include "tests/support/engine/log_capture.h"

namespace zoral::delayed {
namespace {

using namespace types::events;
using types::Duration;
using types::Validity;

Event event_of(std::string id) {
  Event e;
  e.meta.id = std::move(id);
  e.meta.time = {100, 0};
  return e;
}

// A raw payload of kind K read from its stored form.
template <std::size_t K>
Event raw_event(std::string id, std::string_view body) {
  Event e = event_of(std::move(id));
  e.e.v.template emplace<K>();
  std::get<K>(e.e.v).value = *sz::parse_json(body);
  return e;
}

Event file_checked(std::string path, bool info_checked) {
  Event e = event_of("fc");
  FileChecked f;
  f.file.path = std::move(path);
  f.info_checked = info_checked;
  e.e.v.emplace<10>(std::move(f));
  return e;
}

ExpirablePair pair(std::string name, bool process, Validity v = Validity::infinite()) {
  return ExpirablePair{{std::move(name), process}, std::move(v)};
}

// Holds `event` under `resource` for the given pairs, counting each signature
// once per wait, as the operation that holds events does.
void hold(Delayed& t, const DelayReason& resource, const Event& event, std::vector<ExpirablePair> pairs,
          Validity wait = Validity::infinite()) {
  auto [it, made] = t.pending.try_emplace(resource, Expirable<HeldEvents>{{}, wait});
  DelayedEventEnum d;
  d.value.event = event;
  for (auto& p : pairs) {
    ++t.pending_counter[p.value.first];
    d.value.signatures.insert(std::move(p));
  }
  it->second.value[d.value.signatures.begin()->value.first] = std::move(d);
}

// "trigger debug/signature: ids", one line per signature, sorted.
std::vector<std::string> done_of(const Delayed& t) {
  std::vector<std::string> out;
  for (const auto& [trigger, lists] : t.done)
    for (const auto& [name, events] : lists) {
      std::string line = trigger.debug() + "/" + name + ":";
      for (const auto& e : events) line += " " + e.value.meta.id;
      out.push_back(line);
    }
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::uint64_t> counts(const Delayed& t) { return {t.pending_counter.begin(), t.pending_counter.end()}; }

Validity finite(std::int64_t until, std::uint64_t ttl = 30) {
  return Validity{types::ValidityFinite{Duration{ttl, 0}, {until, 0}}};
}

const std::string kFound = "ResourceFound { resource: ";

TEST(DelayedRelease, EventKindsReleaseTheirResources) {
  struct Case { std::string name; Event event; bool handled; std::vector<std::string> done; };
  for (const Case& c : std::initializer_list<Case>{
           {"file checked: file only", file_checked("/TMP/A", false), true,
            {kFound + "AwaitForFile { file_name: \"/tmp/a\" } }/s: e1"}},
           {"file checked with info: both", file_checked("/TMP/A", true), true,
            {kFound + "AwaitForFile { file_name: \"/tmp/a\" } }/s: e1",
             kFound + "AwaitForFileInfoChecked { file_name: \"/tmp/a\" } }/s: e2"}},
           {"process created: uid and pid", raw_event<26>("pc", R"({"process":{"unique_id":"U1","id":7}})"), true,
            {kFound + "AwaitForProcess { process_unique_id: \"U1\" } }/s: e3",
             kFound + "AwaitForProcessByPid { process_id: 7 } }/s: e4"}},
           {"handle created", raw_event<30>("ph", R"({"process_unique_id":"U1","process_id":7})"), true,
            {kFound + "AwaitForProcess { process_unique_id: \"U1\" } }/s: e3",
             kFound + "AwaitForProcessByPid { process_id: 7 } }/s: e4"}},
           {"registry value, lower-cased", raw_event<38>("rv", R"({"reg":{"key":"HKLM\\Run","value_name":"X"}})"), true,
            {kFound + "AwaitForRegValue { key_name: \"hklm\\\\run\", value_name: \"x\" } }/s: e5"}},
           {"sandbox verdict", raw_event<67>("dv", R"({"FilePath":"C:\\A.EXE"})"), true,
            {kFound + "AwaitForDrovelVerdict { file_name: \"c:\\\\a.exe\" } }/s: e6"}},
           {"other kinds release nothing", event_of("x"), false, {}},
       }) {
    Delayed t;
    hold(t, reason(delay::AwaitForFile{"/tmp/a"}), event_of("e1"), {pair("s", true)});
    hold(t, reason(delay::AwaitForFileInfoChecked{"/tmp/a"}), event_of("e2"), {pair("s", true)});
    hold(t, reason(delay::AwaitForProcess{"U1"}), event_of("e3"), {pair("s", true)});
    hold(t, reason(delay::AwaitForProcessByPid{7}), event_of("e4"), {pair("s", true)});
    hold(t, reason(delay::AwaitForRegValue{"hklm\\run", "x"}), event_of("e5"), {pair("s", true)});
    hold(t, reason(delay::AwaitForDrovelVerdict{"c:\\a.exe"}), event_of("e6"), {pair("s", true)});
    hold(t, reason(delay::AwaitForFile{"/Tmp/A"}), event_of("never"), {pair("s", true)});  // never matches a lower-cased path
    EXPECT_EQ(on_event(t, c.event), c.handled) << c.name;
    EXPECT_EQ(done_of(t), c.done) << c.name;
    EXPECT_EQ(t.pending.size(), 7 - c.done.size()) << c.name;
    EXPECT_EQ(counts(t), (std::map<std::string, std::uint64_t>{{"s", 7 - c.done.size()}})) << c.name;
  }
}

TEST(DelayedRelease, PairsOfOneSignatureAndCounters) {
  Delayed t;
  DelayReason r = reason(delay::AwaitForFile{"/a"});
  hold(t, r, event_of("e"), {pair("s", true), pair("s", false)});
  t.pending_counter["s"] = 1;
  resolve(t, event_of("x"), r);
  EXPECT_EQ(done_of(t), (std::vector<std::string>{kFound + "AwaitForFile { file_name: \"/a\" } }/s: e e"}));
  // the count of 1 went at the first pair; the second found no count and left a zero one
  EXPECT_EQ(counts(t), (std::map<std::string, std::uint64_t>{{"s", 0}}));
  t.pending_counter = {{"s", 1}};
  decrement_counter(t, "s");  // reaching 0 removes the entry
  EXPECT_TRUE(t.pending_counter.empty());
  decrement_counter(t, "t");  // a signature without a count gets a zero count, and keeps it
  decrement_counter(t, "t");
  EXPECT_EQ(counts(t), (std::map<std::string, std::uint64_t>{{"t", 0}}));
}

TEST(DelayedRelease, DomainWaitsAreReported) {
  auto& logs = testing::LogCapture::get();
  Delayed t;
  hold(t, reason(delay::AwaitForDomainId{5}), event_of("e"), {pair("s", true)});
  logs.clear();
  resolve(t, event_of("x"), reason(delay::AwaitForDomainId{6}));  // nothing waits: nothing logged
  EXPECT_EQ(logs.text().find("AwaitForDomainId"), std::string::npos);
  on_event(t, raw_event<4>("d", R"({"id":5})"));
  EXPECT_NE(logs.text().find("Encountered delayed AwaitForDomainId event: "), std::string::npos);
  hold(t, reason(delay::AwaitForDomainId{5}), event_of("e"), {pair("s", true)});
  resolve(t, file_checked("/a", false), reason(delay::AwaitForDomainId{5}));
  EXPECT_NE(logs.text().find("Encountered delayed AwaitForDomainId event, found with: FileChecked, event: "), std::string::npos);
}

TEST(DelayedUpkeep, ExpiresWaitsAndDeadlines) {
  const types::SystemTime now{1000, 0};
  Delayed t;
  // a whole wait expires: process resources are blacklisted, flags decide
  hold(t, reason(delay::AwaitForProcessByPid{7}), event_of("p"), {pair("keep", true), pair("drop", false, finite(5000))},
       finite(999));
  // a file wait expires: nothing blacklisted
  hold(t, reason(delay::AwaitForFile{"/a"}), event_of("f"), {pair("keep", true)}, finite(999));
  // one pair's deadline passes while its wait holds: that pair alone
  hold(t, reason(delay::AwaitForFile{"/b"}), event_of("b"), {pair("keep", true, finite(999)), pair("wait", true)}, finite(5000));
  // an until equal to now has not expired
  hold(t, reason(delay::AwaitForFile{"/c"}), event_of("c"), {pair("wait", true, finite(1000))}, finite(1000));
  update(t, now);
  EXPECT_EQ(done_of(t), (std::vector<std::string>{
                            "DelayExpired { resource: AwaitForFile { file_name: \"/a\" } }/keep: f",
                            "DelayExpired { resource: AwaitForFile { file_name: \"/b\" } }/keep: b",
                            "DelayExpired { resource: AwaitForProcessByPid { process_id: 7 } }/keep: p"}));
  const auto& released = t.done.at(TriggerReason::delay_expired(reason(delay::AwaitForFile{"/b"}))).at("keep")[0];
  ASSERT_TRUE(released.validity.finite);
  EXPECT_EQ(released.validity.finite->until, (types::SystemTime{1030, 0}));
  EXPECT_FALSE(t.done.at(TriggerReason::delay_expired(reason(delay::AwaitForFile{"/a"}))).at("keep")[0].validity.finite);
  ASSERT_EQ(t.blacklisted_reasons.size(), 1u);
  EXPECT_EQ(t.blacklisted_reasons.begin()->value, reason(delay::AwaitForProcessByPid{7}));
  EXPECT_FALSE(t.blacklisted_reasons.begin()->validity.finite);
  EXPECT_EQ(t.pending.size(), 2u);  // /b (still waiting for "wait") and /c
  EXPECT_EQ(counts(t), (std::map<std::string, std::uint64_t>{{"wait", 2}}));

  auto& logs = testing::LogCapture::get();
  logs.clear();
  update(t, now);  // the released events were never taken: lost with a warning
  EXPECT_NE(logs.text().find("Pending Delayed Events is not empty!"), std::string::npos);
  EXPECT_TRUE(t.done.empty());

  on_event(t, raw_event<32>("start", "{}"));  // PcStart empties the blacklist
  EXPECT_TRUE(t.blacklisted_reasons.empty());
}

TEST(DelayedUpkeep, PrunesTheBlacklist) {
  Delayed t;
  t.blacklisted_reasons.insert({reason(delay::AwaitForFile{"old"}), finite(10)});
  t.blacklisted_reasons.insert({reason(delay::AwaitForFile{"new"}), finite(20)});
  update(t, {15, 0});
  ASSERT_EQ(t.blacklisted_reasons.size(), 1u);
  EXPECT_EQ(t.blacklisted_reasons.begin()->value, reason(delay::AwaitForFile{"new"}));
}

TEST(DelayedFlush, HostEndHandsOutEverything) {
  struct Case { TriggerReason reason; bool emptied; std::vector<std::string> done; };
  for (const Case& c : std::initializer_list<Case>{
           {TriggerReason::host_shutdown(), true, {"HostShutdown/a: e1", "HostShutdown/b: e2"}},
           {TriggerReason::host_lost(), false, {"HostLost/a: e1", "HostLost/b: e2"}},
           {TriggerReason::normal(), false, {"Normal/old: x"}},
       }) {
    Delayed t;
    hold(t, reason(delay::AwaitForFile{"/a"}), event_of("e1"), {pair("a", false)});
    hold(t, reason(delay::AwaitForPowershell{"b"}), event_of("e2"), {pair("b", true)});
    t.blacklisted_reasons.insert({reason(delay::AwaitForFile{"x"}), {}});
    t.done[TriggerReason::normal()]["old"].push_back({event_of("x"), {}});
    flush(t, c.reason);
    EXPECT_EQ(done_of(t), c.done) << c.reason.debug();
    EXPECT_EQ(t.pending.empty(), c.emptied) << c.reason.debug();
    EXPECT_EQ(t.pending_counter.empty(), c.emptied) << c.reason.debug();
    EXPECT_EQ(t.blacklisted_reasons.size(), 1u);
  }
}

TEST(DelayedForget, RemovesTheSignatureEverywhere) {
  Delayed t;
  hold(t, reason(delay::AwaitForFile{"/a"}), event_of("e1"), {pair("gone", true), pair("gone", false)});
  hold(t, reason(delay::AwaitForFile{"/b"}), event_of("e2"), {pair("gone", true), pair("kept", true)});
  forget_signature(t, "gone");
  EXPECT_EQ(t.pending.size(), 1u);
  EXPECT_EQ(counts(t), (std::map<std::string, std::uint64_t>{{"kept", 1}}));
  const auto& held = t.pending.at(reason(delay::AwaitForFile{"/b"})).value;
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.begin()->second.value.signatures.size(), 1u);
}

TEST(DelayedTake, LeavesDoneEmpty) {
  Delayed t;
  t.done[TriggerReason::host_lost()]["s"].push_back({event_of("e"), {}});
  Done taken = take_done(t);
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_TRUE(t.done.empty());
}

}  // namespace
}  // namespace zoral::delayed
