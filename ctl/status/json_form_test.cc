#include "ctl/status/json_form.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace travik::ctl {
namespace {

TEST(StatusJson, InactiveDocument) {
  EXPECT_EQ(*StatusJson(edrStatus{}), "{\n    \"Active\": false,\n    \"Status\": null,\n    \"Metrics\": null\n}");
}

TEST(StatusJson, ReplyByProtocolNamesWithZeroValuesLeftOut) {
  edrStatus s;
  s.Active = true;
  auto& r = s.Status.emplace();
  r.set_machine_id("<m&1>");
  r.set_process_id(42);
  r.mutable_agent_status()->set_connection_status(proto::CONNECTED);
  auto* p = r.add_plugins();
  p->set_name("procmon");
  p->set_state(proto::PLUGIN_STATE_ACTIVE);
  p->set_n_starts(0);
  p->mutable_last_start()->set_seconds(5);
  auto* z = r.add_plugins();
  z->set_name("zoral");
  z->mutable_zoral_status()->mutable_info()->set_memory_usage(uint64_t{1} << 40);
  (*p->mutable_bpf_status()->mutable_event_status())[10200].set_enabled(true);
  (*p->mutable_bpf_status()->mutable_event_status())[0].set_enabled(true);
  auto& m = s.Metrics.emplace();
  m.SystemInfo.emplace().CPUUsagePercents = 1e-7;
  m.NetInfo.emplace().NetDevStats["lo"] = {1024, 2048};

  const std::string text = *StatusJson(s);
  EXPECT_NE(text.find("\"machine_id\": \"\\u003cm\\u00261\\u003e\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"CPUUsagePercents\": 1e-7"), std::string::npos) << text;
  EXPECT_NE(text.find("\"NetFilterQueues\": null"), std::string::npos) << text;
  EXPECT_LT(text.find("\"0\": {"), text.find("\"10200\": {"));

  const auto doc = nlohmann::ordered_json::parse(text);
  const auto& status = doc["Status"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : status.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"machine_id", "process_id", "agent_status", "plugins"}));
  EXPECT_EQ(status["agent_status"]["connection_status"], 2);
  const auto& procmon = status["plugins"][0];
  EXPECT_EQ(procmon["n_starts"], 0);
  EXPECT_EQ(procmon["last_start"], nlohmann::json({{"seconds", 5}}));
  EXPECT_EQ(procmon["state"], 4);
  EXPECT_TRUE(procmon["SpecificPlugin"].is_null());
  EXPECT_EQ(std::prev(procmon.end()).key(), "SpecificPlugin");
  EXPECT_EQ(status["plugins"][1]["SpecificPlugin"]["ZoralStatus"]["info"]["memory_usage"], uint64_t{1} << 40);
  EXPECT_EQ(doc["Metrics"]["NetInfo"]["NetDevStats"]["lo"]["BytesReceived"], 2048);
  EXPECT_EQ(doc["Metrics"]["SystemInfo"]["OpenFds"], 0);
}

TEST(StatusJson, ValuesJsonCannotHoldFail) {
  edrStatus s;
  s.Active = true;
  s.Status.emplace();
  s.Metrics.emplace().SystemInfo.emplace().CPUUsagePercents = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(StatusJson(s));
}

}  // namespace
}  // namespace travik::ctl
