#include "core/context/macos_tables.h"

#include <gtest/gtest.h>

#include "core/context/inner.h"
#include "core/context/test_support.h"

namespace zoral::context {
namespace {

template <class T>
std::string reread(const std::string& text) {
  auto r = sz::from_json<T>(text);
  if (!r) return "error: " + r.error().message();
  return sz::to_json(*r);
}

std::string fin(std::int64_t until) {
  return R"({"Finite":{"ttl":{"secs":10,"nanos":0},"until":{"secs_since_epoch":)" + std::to_string(until) +
         R"(,"nanos_since_epoch":0}}})";
}

TEST(MacosProcess, StoredFormsReadBackAsWritten) {
  struct Case { std::string stored, written; };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"struct_version":"V1"})",
            R"({"struct_version":"V1","id":0,"parent_process_id":0,"is_recursion_notified":false,"injected":false,"alive":false})"},
           {R"({"struct_version":"V1","cmdline":"ls","id":7,"unique_id":"u","parent_process_id":1,"containing_dir":{"path":"/bin"},"ns_info":{"MntNsChanged":true}})",
            R"({"struct_version":"V1","cmdline":"ls","id":7,"unique_id":"u","parent_process_id":1,"is_recursion_notified":false,"injected":false,"alive":false,"containing_dir":{"path":"/bin"},"ns_info":{"MntNsChanged":true}})"},
           // the Linux-only members are not part of the macOS record
           {R"({"struct_version":"V1","group_id":4,"session_id":5})",
            R"({"struct_version":"V1","id":0,"parent_process_id":0,"is_recursion_notified":false,"injected":false,"alive":false})"},
       }) {
    EXPECT_EQ(reread<macos::Process>(c.stored), c.written) << c.stored;
  }
  EXPECT_EQ(reread<macos::Process>(R"({"id":1})").substr(0, 6), "error:");
}

TEST(MacosProcesses, StoredTablesStayAsRead) {
  // The indexes disagree with the table on purpose: nothing rebuilds them.
  std::string stored =
      R"({"struct_version":"V1","processes":{"u1":[{"struct_version":"V1","id":4,"unique_id":"u1","parent_process_id":0,)"
      R"("is_recursion_notified":false,"injected":false,"alive":true},"Infinite"]},)"
      R"("image_index":{"/bin/other":["u9"]},"pid_index":{"77":"u8"}})";
  EXPECT_EQ(reread<macos::Processes>(stored), stored);
  EXPECT_EQ(reread<macos::Processes>(R"({"struct_version":"V1"})"), R"({"struct_version":"V1"})");
  for (std::string bad : {"[]", "{}", R"({"struct_version":"V2"})", "1"})
    EXPECT_EQ(reread<macos::Processes>(bad).substr(0, 6), "error:") << bad;
}

TEST(MacosProcesses, LookupsAndExpiry) {
  auto t = sz::from_json<macos::Processes>(
      R"({"struct_version":"V1","processes":{)"
      R"("p":[{"struct_version":"V1","id":1,"unique_id":"p","image":{"path":"/sbin/launchd"}},"Infinite"],)"
      R"("c":[{"struct_version":"V1","id":2,"unique_id":"c","parent_process_unique_id":"p","image":{"path":"/bin/zsh"}},)" +
      fin(5) + R"(]},"image_index":{"/bin/zsh":["c"],"/sbin/launchd":["p"]},"pid_index":{"1":"p","2":"c"}})");
  ASSERT_TRUE(t) << t.error().message();
  const macos::Process* child = t->find("c");
  ASSERT_TRUE(child);
  ASSERT_TRUE(t->find_parent(*child));
  EXPECT_EQ(t->find_parent(*child)->unique_id, "p");
  EXPECT_FALSE(t->find("nobody"));

  using namespace testing;
  pb::Event fork;
  *fork.mutable_process() = agent_process("p", 1);
  *fork.mutable_data()->mutable_process_fork()->mutable_child() = agent_process("c", 2, "p");
  pb::Event own;
  *own.mutable_process() = agent_process("p", 1);
  own.mutable_data()->mutable_process_exit();
  struct Case { std::string name; pb::Event event; std::string found; };
  for (const Case& c : std::initializer_list<Case>{{"fork child", fork, "c"}, {"own process", own, "p"}}) {
    const macos::Process* p = t->find_by_event(engine_event(c.event, 1));
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->unique_id, c.found) << c.name;
  }

  std::vector<macos::Process> list{*t->find("p"), *child};
  auto kids = macos::Processes::children(list);
  EXPECT_EQ(kids.at("p"), std::vector<std::string>{"c"});
  EXPECT_TRUE(kids.at("c").empty());

  t->remove_expired({5, 0});
  EXPECT_TRUE(t->find("c"));
  t->remove_expired({5, 1});
  EXPECT_FALSE(t->find("c"));
  EXPECT_EQ(sz::to_json(*t),
            R"({"struct_version":"V1","processes":{"p":[{"struct_version":"V1","id":1,"unique_id":"p","parent_process_id":0,)"
            R"("image":{"path":"/sbin/launchd"},"is_recursion_notified":false,"injected":false,"alive":false},"Infinite"]},)"
            R"("image_index":{"/sbin/launchd":["p"]},"pid_index":{"1":"p"}})");
}

TEST(MacosGroups, EmptyGroupsAndProcessUpdate) {
  EXPECT_EQ(sz::to_json(MacGroupsEnum{}), R"({"struct_version":"V1","last_group_id":0})");
  auto g = sz::from_json<MacGroupsEnum>(
      R"({"struct_version":"V1","groups":{"3":{"id":3}},"group_by_process":{"a":3,"b":3},)"
      R"("processes_by_group":{"3":["a","b"]},"last_group_id":3})");
  ASSERT_TRUE(g) << g.error().message();
  macos::Processes table;
  table.processes().emplace(sz::share("a"), Expirable<macos::Process>{{}, Validity::infinite()});
  g->update_with_processes_mac(table);
  EXPECT_EQ(g->get_group_id_by_process("a"), std::optional<std::uint64_t>(3));
  EXPECT_FALSE(g->get_group_id_by_process("b"));
}

TEST(MacosHostContext, DefaultIsWrittenWithItsNineMembersInOrder) {
  GenericHostContext g = GenericHostContext::default_for_platform(HostPlatformType::Macos);
  std::string text = sz::to_json(g);
  auto tree = sz::parse_json(text);
  ASSERT_TRUE(tree);
  const sz::Value* m = tree->find("Macos");
  ASSERT_TRUE(m) << text;
  std::vector<std::string> keys;
  for (const sz::Member& k : m->members) keys.push_back(k.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"struct_version", "delayed", "domains", "solvane", "info", "marks",
                                           "processes", "requests", "groups", "connections"}));
  EXPECT_EQ(m->find("struct_version")->s, "V1");
  EXPECT_EQ(m->find("info")->find("machine_id")->s, "unknown");
  EXPECT_EQ(sz::to_json(*m->find("processes")), R"({"struct_version":"V1"})");
  EXPECT_EQ(sz::to_json(*m->find("groups")), R"({"struct_version":"V1","last_group_id":0})");
  auto back = sz::from_json<GenericHostContext>(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(sz::to_json(*back), text);
}

TEST(MacosHostContext, SchemaHasEveryMemberWithItsDefaultAndNoneRequired) {
  sz::SchemaGenerator g;
  g.subschema_for<MacosHostContext>();
  const sz::Value& s = g.definitions().at("MacosHostContext");
  EXPECT_FALSE(s.find("required"));
  const sz::Value* props = s.find("properties");
  ASSERT_TRUE(props);
  std::set<std::string> names;
  for (const sz::Member& p : props->members) {
    names.insert(p.key);
    EXPECT_TRUE(p.value.find("default")) << p.key;
  }
  EXPECT_EQ(names, (std::set<std::string>{"delayed", "domains", "solvane", "info", "marks", "processes", "requests",
                                          "groups", "connections"}));
}

TEST(MacosHostContext, UpkeepExpiresProcessesThenTheirMemberships) {
  GenericHostContext g = GenericHostContext::default_for_platform(HostPlatformType::Macos);
  MacosHostContextFields& m = *g.macos_part();
  macos::Process p;
  p.unique_id = "a";
  m.processes.processes().emplace(sz::share("a"), Expirable<macos::Process>{p, Validity::finite_for({0, 0}, {10, 0})});
  m.groups.value.set_process_group(sz::share("a"), 1);
  g.update({11, 0});
  EXPECT_EQ(m.info.time, (SystemTime{11, 0}));
  EXPECT_FALSE(m.processes.find("a"));
  EXPECT_FALSE(m.groups.get_group_id_by_process("a"));
}

}  // namespace
}  // namespace zoral::context
