#include "core/delayed/records.h"

#include <gtest/gtest.h>

namespace zoral::delayed {
namespace {

using namespace types::events;

constexpr std::string_view kTime = R"({"secs_since_epoch":100,"nanos_since_epoch":0})";
std::string finite(int ttl, int until) {
  return R"({"Finite":{"ttl":{"secs":)" + std::to_string(ttl) + R"(,"nanos":0},"until":{"secs_since_epoch":)" +
         std::to_string(until) + R"(,"nanos_since_epoch":0}}})";
}
std::string held(std::string_view version, std::string_view signatures) {
  return R"({")" + std::string(version) + R"(":{"event":{"meta":{"id":"e1","time":)" + std::string(kTime) +
         R"(},"e":"Unknown"},"signatures":)" + std::string(signatures) + "}}";
}

TEST(DelayReason, StoredAndTextForms) {
  struct Case { DelayReason reason; std::string json, text; };
  for (const Case& c : std::initializer_list<Case>{
           {reason(delay::AwaitForProcess{"u1"}), R"({"AwaitForProcess":{"process_unique_id":"u1"}})",
            R"(AwaitForProcess { process_unique_id: "u1" })"},
           {reason(delay::AwaitForProcessByPid{42}), R"({"AwaitForProcessByPid":{"process_id":42}})",
            "AwaitForProcessByPid { process_id: 42 }"},
           {reason(delay::AwaitForDomainId{-5}), R"({"AwaitForDomainId":{"id":-5}})", "AwaitForDomainId { id: -5 }"},
           {reason(delay::AwaitForRegValue{"k", "v"}), R"({"AwaitForRegValue":{"key_name":"k","value_name":"v"}})",
            R"(AwaitForRegValue { key_name: "k", value_name: "v" })"},
           {reason(delay::AwaitForPowershell{"b"}), R"({"AwaitForPowershell":{"script_block_id":"b"}})",
            R"(AwaitForPowershell { script_block_id: "b" })"},
       }) {
    EXPECT_EQ(sz::to_json(c.reason), c.json);
    EXPECT_EQ(to_string(c.reason), c.text);
    auto back = sz::from_json<DelayReason>(c.json);
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(*back, c.reason);
    EXPECT_EQ(sz::hash_of(*back), sz::hash_of(c.reason));
  }
  EXPECT_FALSE(reason(delay::AwaitForFile{"a"}) == reason(delay::AwaitForFileInfoChecked{"a"}));
}

TEST(DelayReason, RefusesWhatItCannotRead) {
  struct Case { std::string json, error; };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"AwaitForProcessByPid":{"process_id":-5}})", "invalid value: integer `-5`, expected u64"},
           {R"({"AwaitForDomainId":{"id":"x"}})", "invalid type: string \"x\", expected i64"},
           {R"({"AwaitForNothing":{}})", "unknown variant `AwaitForNothing`, expected one of `AwaitForProcess`, "
                                         "`AwaitForProcessByPid`, `AwaitForFile`, `AwaitForFileInfoChecked`, "
                                         "`AwaitForFileContentChecked`, `AwaitForDomainId`, `AwaitForRegValue`, "
                                         "`AwaitForDrovelVerdict`, `AwaitForPowershell`"},
           {R"({"AwaitForRegValue":{"key_name":"k"}})", "missing field `value_name`"},
       }) {
    auto r = sz::from_value_tree<DelayReason>(*sz::parse_json(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message(), c.error) << c.json;
  }
}

TEST(TriggerReason, StoredAndDebugForms) {
  struct Case { TriggerReason trigger; std::string json, debug; };
  for (const Case& c : std::initializer_list<Case>{
           {TriggerReason::normal(), R"("Normal")", "Normal"},
           {TriggerReason::host_shutdown(), R"("HostShutdown")", "HostShutdown"},
           {TriggerReason::host_lost(), R"("HostLost")", "HostLost"},
           {TriggerReason::resource_found(reason(delay::AwaitForProcess{"u"})),
            R"({"ResourceFound":{"resource":{"AwaitForProcess":{"process_unique_id":"u"}}}})",
            R"(ResourceFound { resource: AwaitForProcess { process_unique_id: "u" } })"},
           {TriggerReason::delay_expired(reason(delay::AwaitForProcessByPid{7})),
            R"({"DelayExpired":{"resource":{"AwaitForProcessByPid":{"process_id":7}}}})",
            "DelayExpired { resource: AwaitForProcessByPid { process_id: 7 } }"},
       }) {
    EXPECT_EQ(sz::to_json(c.trigger), c.json);
    EXPECT_EQ(c.trigger.debug(), c.debug);
    auto back = sz::from_json<TriggerReason>(c.json);
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(*back, c.trigger);
  }
}

TEST(DelayedEnum, ReadsEveryStoredVersion) {
  // An expiring map of held events for "s1" (current version) and "s2" (first version).
  std::string x = R"([{"s1":)" + held("V2", R"([[["s1",true],"Infinite"]])") + R"(,"s2":)" +
                  held("V1", R"([[["s2",false],"Infinite"]])") + R"(},"Infinite"])";
  struct Case { std::string name, json; std::map<std::string, std::uint64_t> counter; std::string written; };
  for (const Case& c : std::initializer_list<Case>{
           {"V1 upgraded, one count per signature", R"({"V1":{"pending":[[{"AwaitForFile":{"file_name":"a"}},)" + x + R"(]],"done":[]}})",
            {{"s1", 1}, {"s2", 1}}, ""},
           {"two waits for one signature count 2",
            R"({"V1":{"pending":[[{"AwaitForFile":{"file_name":"a"}},)" + x + R"(],[{"AwaitForFile":{"file_name":"b"}},)" + x +
                R"(]],"done":[]}})",
            {{"s1", 2}, {"s2", 2}}, ""},
           {"unversioned is V1", R"({"pending":[],"done":[]})", {}, R"({"V2":{"pending":[],"done":[]}})"},
           {"V2 as stored", R"({"V2":{"pending":[],"done":[],"pending_counter":{"s":3}}})", {{"s", 3}},
            R"({"V2":{"pending":[],"done":[],"pending_counter":{"s":3}}})"},
       }) {
    auto d = sz::from_json<DelayedEnum>(c.json);
    ASSERT_TRUE(d) << c.name << ": " << d.error().message();
    std::map<std::string, std::uint64_t> counter(d->value.pending_counter.begin(), d->value.pending_counter.end());
    EXPECT_EQ(counter, c.counter) << c.name;
    if (!c.written.empty()) {
      EXPECT_EQ(sz::to_json(*d), c.written) << c.name;
    }
    for (const auto& [reason, wait] : d->value.pending)
      for (const auto& [name, event] : wait.value) EXPECT_EQ(event.value.event.meta.id, "e1") << c.name;
  }
  EXPECT_EQ(sz::to_json(DelayedEnum{}), R"({"V2":{"pending":[],"done":[]}})");
}

TEST(DelayedEnum, RefusesWhatItCannotRead) {
  struct Case { std::string json, error; };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"V2":{"done":[]}})", "missing field `pending`"},
           {R"({"V1":{"pending":[]}})", "missing field `done`"},
           {R"({"V2":7})", "invalid type: integer `7`, expected struct Delayed"},
           {R"({"V1":"x"})", "invalid type: string \"x\", expected struct DelayedV1"},
       }) {
    auto r = sz::from_value_tree<DelayedEnum>(*sz::parse_json(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message(), c.error) << c.json;
  }
}

TEST(DelayedEventEnum, UpgradeKeepsTheFirstOfEqualPairs) {
  auto e = sz::from_json<DelayedEventEnum>(
      held("V1", R"([[["s",true],)" + finite(1, 10) + R"(],[["s",true],)" + finite(2, 20) + R"(],[["s",false],"Infinite"]])"));
  ASSERT_TRUE(e) << e.error().message();
  const SignatureSet& set = e->value.signatures;
  ASSERT_EQ(set.size(), 2u);
  auto it = set.find(ExpirablePair{{"s", true}, {}});
  ASSERT_NE(it, set.end());
  ASSERT_TRUE(it->validity.finite);
  EXPECT_EQ(it->validity.finite->ttl.secs, 1u);
  EXPECT_EQ(set.count(ExpirablePair{{"s", false}, {}}), 1u);
}

TEST(DelayedEventEnum, NoSignaturesLeaveTheKeyOut) {
  DelayedEventEnum e;
  e.value.event.meta.id = "x";
  e.value.event.meta.time = {100, 0};
  std::string json = sz::to_json(e);
  EXPECT_EQ(json, R"({"V2":{"event":{"meta":{"id":"x","time":{"secs_since_epoch":100,"nanos_since_epoch":0}},"e":"Unknown"}}})");
  auto back = sz::from_json<DelayedEventEnum>(json);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->value.signatures.empty());
  auto bare = sz::from_json<DelayedEventEnum>("{}");  // unversioned, nothing given: the defaults
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->value.signatures.empty());
}

TEST(DelayedEnum, Schema) {
  sz::Value doc = sz::root_schema_for<DelayedEnum>();
  const sz::Value* defs = doc.find("definitions");
  ASSERT_TRUE(defs);
  for (const char* name : {"DelayReason", "DelayedEventV1", "DelayedEvent", "DelayedEventEnum", "DelayedV1", "Delayed"})
    EXPECT_TRUE(defs->find(name)) << name;
  const sz::Value& delayed = *defs->find("Delayed");
  EXPECT_EQ(sz::to_json(*delayed.find("required")), R"(["done","pending"])");
  const sz::Value* counter = delayed.find("properties")->find("pending_counter");
  EXPECT_EQ(sz::to_json(*counter->find("description")), R"("Counter for delayed events Hashmap<SignatureName, counter>")");
  EXPECT_FALSE(counter->find("default"));
  EXPECT_FALSE(delayed.find("properties")->find("blacklisted_reasons")->find("default"));
  const sz::Value& event = *defs->find("DelayedEvent");
  EXPECT_FALSE(event.find("required"));
  EXPECT_TRUE(event.find("properties")->find("event")->find("default"));
  EXPECT_FALSE(event.find("properties")->find("signatures")->find("default"));
  EXPECT_EQ(sz::to_json(*doc.find("anyOf")),
            R"([{"type":"object","required":["V1"],"properties":{"V1":{"$ref":"#/definitions/DelayedV1"}}},)"
            R"({"type":"object","required":["V2"],"properties":{"V2":{"$ref":"#/definitions/Delayed"}}}])");
  EXPECT_EQ(defs->find("DelayReason")->find("anyOf")->items.size(), 9u);
}

TEST(Delayed, HeapSizeCountsEveryTable) {
  Delayed empty;
  Delayed d;
  d.pending_counter["signature"] = 1;
  d.blacklisted_reasons.insert({reason(delay::AwaitForProcess{std::string(100, 'u')}), {}});
  EXPECT_GT(sz::deep_size_of(d), sz::deep_size_of(empty) + 100);
  DelayedEnum e;
  e.value = d;
  EXPECT_EQ(sz::deep_size_of(e) - sizeof(DelayedEnum), sz::deep_size_of(d) - sizeof(Delayed));
}

}  // namespace
}  // namespace zoral::delayed
