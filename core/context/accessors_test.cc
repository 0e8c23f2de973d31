#include <gtest/gtest.h>

#include "core/context/host_context.h"

namespace zoral::context {
namespace {

constexpr HostPlatformType kPlatforms[] = {HostPlatformType::Windows, HostPlatformType::Linux, HostPlatformType::Macos};

// The member each accessor must reach, found without the accessors.
const Requests* requests_member(GenericHostContext& g) {
  if (auto* w = g.windows_part()) return &w->requests.value;
  if (auto* l = g.linux_part()) return &l->requests.value;
  return &g.macos_part()->requests.value;
}
const std::string& machine_id_member(GenericHostContext& g) {
  if (auto* w = g.windows_part()) return w->info.machine_id;
  if (auto* l = g.linux_part()) return l->info.machine_id;
  return g.macos_part()->info.machine_id;
}

TEST(HostContextAccessors, EachPlatformReachesItsOwnMembers) {
  struct Case { std::string machine_id, cert_name; };
  for (HostPlatformType platform : kPlatforms) {
    for (const Case& c : std::initializer_list<Case>{{"m-1", "cert-1"}, {"", ""}}) {
      GenericHostContext g = GenericHostContext::default_for_platform(platform);
      ASSERT_EQ(g.platform(), platform);
      EXPECT_EQ(g.get_machine_id(), "unknown");
      g.set_machine_id(c.machine_id);
      g.set_cert_name(c.cert_name);
      EXPECT_EQ(g.get_machine_id(), c.machine_id);
      EXPECT_EQ(g.get_cert_name(), c.cert_name);
      EXPECT_EQ(g.get_machine_id().data(), machine_id_member(g).data()) << "a view, not a copy";
      EXPECT_EQ(g.as_ref().get_cert_name(), c.cert_name);
      EXPECT_EQ(g.as_mut().get_machine_id(), c.machine_id);
      EXPECT_EQ(g.as_ref().platform(), platform);
      EXPECT_EQ(g.requests_mut(), requests_member(g));
      EXPECT_EQ(g.requests(), requests_member(g));
    }
  }
}

TEST(HostContextAccessors, WindowsRequestsAreTheCurrentVersionOfAStoredFirstOne) {
  auto inner = sz::from_json<InnerHostContextEnum>(
      R"({"V3":{"Windows":{"requests":{"V1":{"pending":[[{"TerminateProcessByUniqueId":{"Uid":"u"}},"Infinite"]]}}}}})");
  ASSERT_TRUE(inner) << inner.error().message();
  EXPECT_EQ(inner->current().requests()->pending.size(), 1u);
  EXPECT_NE(sz::to_json(*inner).find(R"("requests":{"V2":{"pending":)"), std::string::npos) << sz::to_json(*inner);
}

TEST(HostContextAccessors, DefaultHandlesAreFreshAndEmpty) {
  for (HostPlatformType platform : kPlatforms) {
    GenericHostContext a = GenericHostContext::default_for_platform(platform);
    GenericHostContext b = GenericHostContext::default_for_platform(platform);
    const SharedHandles& h = a.handles();
    EXPECT_TRUE(h.whitelist->load()->domains.empty());
    EXPECT_TRUE(h.whitelist->load()->hashes.sha1.empty());
    EXPECT_TRUE(h.whitelist->load()->subjects.empty());
    EXPECT_FALSE(h.suricata->load()->enabled);
    EXPECT_FALSE(h.user_rules_enabled->value);
    EXPECT_TRUE(h.user_rules_filters && h.user_rules_signature);
    EXPECT_NE(h.user_rules_filters, h.user_rules_signature);
    // Each context has objects of its own until the engine's are attached.
    EXPECT_NE(h.whitelist, b.handles().whitelist);
    EXPECT_NE(h.user_rules_enabled, b.handles().user_rules_enabled);
  }
}

TEST(HostContextAccessors, SettingTheSameObjectAgainKeepsItAlive) {
  GenericHostContext g = GenericHostContext::default_for_platform(HostPlatformType::Linux);
  FlagHandle own = g.handles().user_rules_enabled;
  EXPECT_EQ(own.use_count(), 2);
  g.set_user_rules_enabled(own);  // the caller's new reference arrives before the old one goes
  EXPECT_EQ(own.use_count(), 2);
  EXPECT_EQ(g.handles().user_rules_enabled, own);

  std::weak_ptr<whitelist::SharedWhitelist> old = g.handles().whitelist;
  g.set_whitelist(rules::make_snapshot_handle<whitelist::Whitelist>());
  EXPECT_TRUE(old.expired()) << "the context's last reference to its own whitelist is released";
}

TEST(HostContextAccessors, ReloadOfASharedObjectIsSeenByContextsLoadedBefore) {
  SharedHandles engine;
  HostContext fresh = HostContext::default_for_platform(HostPlatformType::Windows);
  fresh.generic().attach_shared(engine);
  auto loaded = HostContext::from_json(
      R"({"inner":{"V3":{"Macos":{"struct_version":"V1"}}},"plugins":{},"schema_version":"x"})");
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  loaded->generic().attach_shared(engine);
  EXPECT_EQ(engine.whitelist.use_count(), 3);

  whitelist::Whitelist reloaded;
  reloaded.domains = {"example.org"};
  engine.whitelist->publish(std::move(reloaded));
  {
    std::unique_lock lock(engine.user_rules_enabled->lock);
    engine.user_rules_enabled->value = true;
  }
  suricata::Suricata switched_on;
  switched_on.enabled = true;
  engine.suricata->publish(std::move(switched_on));
  for (const HostContext* c : {&fresh, &*loaded}) {
    const SharedHandles& h = c->generic().handles();
    EXPECT_EQ(h.whitelist->load()->domains.count("example.org"), 1u);
    std::shared_lock fl(h.user_rules_enabled->lock);
    EXPECT_TRUE(h.user_rules_enabled->value);
    EXPECT_TRUE(h.suricata->load()->enabled);
    EXPECT_EQ(h.user_rules_filters, engine.user_rules_filters);
    EXPECT_EQ(h.user_rules_signature, engine.user_rules_signature);
  }
  // The handles are not part of the stored form.
  EXPECT_EQ(loaded->to_json().find("example.org"), std::string::npos);
}

TEST(HostContextSizes, WindowsGivesItsTwelveKeys) {
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Windows);
  ctx.on_before_dump();
  std::set<std::string> keys;
  for (const auto& [k, v] : ctx.sizes.inner) {
    keys.insert(k);
    EXPECT_GT(v, 0u) << k;
  }
  EXPECT_EQ(keys, (std::set<std::string>{"delayed", "domains", "solvane", "files", "info", "marks", "msi",
                                         "processes", "requests", "registry", "services", "groups"}));
  auto first = ctx.sizes.inner;
  auto& w = *ctx.generic().windows_part();
  w.services.services["svc"] = {windows::Service{}, Validity::infinite()};
  w.msi.blocked_process = std::string(100, 'u');
  ctx.on_before_dump();
  EXPECT_GT(ctx.sizes.inner.at("services"), first.at("services"));
  EXPECT_GE(ctx.sizes.inner.at("msi"), first.at("msi") + 100);
  EXPECT_EQ(ctx.sizes.inner.at("registry"), first.at("registry"));
}

TEST(HostContextSchema, WindowsPartsAreDescribed) {
  HostContext ctx = HostContext::default_for_platform(HostPlatformType::Windows);
  sz::Value s = ctx.root_json_schema();
  const sz::Value* defs = s.find("definitions");
  ASSERT_TRUE(defs);
  for (const char* name : {"WindowsHostContext", "InnerHostContextV1", "InnerHostContextV2", "MacosHostContext",
                           "Registry", "Services", "Service", "Tasks", "Autoruns"})
    EXPECT_TRUE(defs->find(name)) << name;
  const sz::Value* tasks = defs->find("Tasks");
  ASSERT_TRUE(tasks);
  EXPECT_EQ(sz::to_json(*tasks->find("properties")->find("tasks")->find("additionalProperties")),
            R"({"$ref":"#/definitions/Expirable_for_String"})");
}

}  // namespace
}  // namespace zoral::context
