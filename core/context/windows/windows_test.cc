#include <gtest/gtest.h>

#include "core/context/windows/host_context.h"

namespace zoral::context::windows {
namespace {

using context::WindowsHostContext;
using context::InnerHostContextV1;
using context::InnerHostContextV2;
using context::update;

constexpr std::string_view kT5 = R"({"secs_since_epoch":5,"nanos_since_epoch":0})";
constexpr std::string_view kT9 = R"({"secs_since_epoch":9,"nanos_since_epoch":0})";

std::string fin(std::int64_t until) {
  return R"({"Finite":{"ttl":{"secs":10,"nanos":0},"until":{"secs_since_epoch":)" + std::to_string(until) +
         R"(,"nanos_since_epoch":0}}})";
}

template <class T>
std::string reread(const std::string& text) {
  auto r = sz::from_json<T>(text);
  if (!r) return "error: " + r.error().message();
  return sz::to_json(*r);
}

template <class T>
std::string error_of(const std::string& text) {
  auto r = sz::from_json<T>(text);
  return r ? std::string("no error") : r.error().message();
}

TEST(WindowsProcess, StoredVersionsReadAsCurrent) {
  struct Case { std::string stored, written; };
  for (const Case& c : std::initializer_list<Case>{
           {R"({})", R"({"struct_version":"V5","id":0,"parent_process_id":0,"is_recursion_notified":false,"injected":false,"alive":false})"},
           {R"({"struct_version":"V9","id":5})", R"({"struct_version":"V5","id":5,"parent_process_id":0,"is_recursion_notified":false,"injected":false,"alive":false})"},
           {R"({"struct_version":"V3","id":5})", R"({"struct_version":"V5","id":5,"parent_process_id":0,"is_recursion_notified":false,"injected":false,"alive":false,"display":true})"},
           {R"({"struct_version":"V2","integrity_level":16384})", R"({"struct_version":"V5","id":0,"parent_process_id":0,"is_recursion_notified":false,"injected":false,"alive":false,"integrity_level":16384,"display":true})"},
           {R"({"struct_version":"V1","integrity_level":16384,"is_recursion_notified":true})", R"({"struct_version":"V5","id":0,"parent_process_id":0,"is_recursion_notified":true,"injected":false,"alive":false,"display":true})"},
           {R"({"struct_version":"V4","id":1,"parent_cmdline":"p","is_suspicious":true,"dumps":[1,255]})", R"({"struct_version":"V5","id":1,"parent_process_id":0,"parent_cmdline":"p","is_recursion_notified":false,"injected":false,"alive":false,"is_suspicious":true,"dumps":[1,255]})"},
           {R"({"struct_version":"V5","event_id":"e","cmdline":"c","id":2,"parent_process_id":1,"parent_process_unique_id":"pu","parent_image_path":"pi","unique_id":"u","environment":{"A":"1"},"create_time":-3,"is_recursion_notified":false,"injected":true,"alive":true,"tags":["b","a"]})",
            R"({"struct_version":"V5","event_id":"e","cmdline":"c","id":2,"parent_process_id":1,"parent_process_unique_id":"pu","parent_image_path":"pi","unique_id":"u","environment":{"A":"1"},"create_time":-3,"is_recursion_notified":false,"injected":true,"alive":true,"tags":["a","b"]})"},
       }) {
    EXPECT_EQ(reread<Process>(c.stored), c.written) << c.stored;
  }
  for (std::string bad : {R"({"id":"x"})", R"({"event_id":null})", R"("text")", "5", "null",
                          R"({"environment":["A=1"]})"}) {
    EXPECT_NE(error_of<Process>(bad).find("data did not match any variant of untagged enum VersionedE"),
              std::string::npos) << bad;
  }
}

TEST(WindowsProcess, EachFieldFallsBackToTheOldestLayoutThatReadsIt) {
  struct Case { std::string stored, written; };
  const std::string tail = R"("is_recursion_notified":false,"injected":false,"alive":false)";
  for (const Case& c : std::initializer_list<Case>{
           // the index 1 names "V4"
           {R"({"struct_version":1,"id":3})", R"({"struct_version":"V5","id":3,"parent_process_id":0,)" + tail + "}"},
           // "V4" and the current layout refuse `display`; V3 does not know it and sets it
           {R"({"struct_version":"V4","display":"yes"})", R"({"struct_version":"V5","id":0,"parent_process_id":0,)" + tail + R"(,"display":true})"},
           {R"({"dumps":[1,2,300]})", R"({"struct_version":"V5","id":0,"parent_process_id":0,)" + tail + R"(,"display":true})"},
           {R"({"integrity_level":"high"})", R"({"struct_version":"V5","id":0,"parent_process_id":0,)" + tail + R"(,"display":true})"},
           {R"([])", R"({"struct_version":"V5","id":0,"parent_process_id":0,)" + tail + "}"},
           {R"(["V1","e1","cmd",10,1])", R"({"struct_version":"V5","event_id":"e1","cmdline":"cmd","id":10,"parent_process_id":1,)" + tail + R"(,"display":true})"},
           {R"({"environment":{"A":"1","A":"2"},"tags":["x","x"]})", R"({"struct_version":"V5","id":0,"parent_process_id":0,"environment":{"A":"2"},)" + tail + R"(,"tags":["x"]})"},
           {R"({"struct_version":"V5","id":4,"alive":true,"tags":[],"dumps":[]})", R"({"struct_version":"V5","id":4,"parent_process_id":0,"is_recursion_notified":false,"injected":false,"alive":true,"tags":[],"dumps":[]})"},
       }) {
    EXPECT_EQ(reread<Process>(c.stored), c.written) << c.stored;
  }
}

TEST(WindowsProcess, HashIsTheUniqueIdAndTagsAreASet) {
  Process a, b;
  a.unique_id = b.unique_id = "u1";
  a.cmdline = "one";
  b.cmdline = "two";
  EXPECT_EQ(sz::hash_of(a), sz::hash_of(b));
  EXPECT_FALSE(sz::equals(a, b));
  b.unique_id = "u2";
  EXPECT_NE(sz::hash_of(a), sz::hash_of(b));
  a.add_tag("t");
  a.add_tag("t");
  ASSERT_TRUE(a.tags);
  EXPECT_EQ(a.tags->size(), 1u);
}

TEST(WindowsTables, EmptyTablesWriteAndReadBack) {
  EXPECT_EQ(reread<Registry>("{}"), "{}");
  EXPECT_EQ(reread<Services>("{}"), "{}");
  EXPECT_EQ(reread<Tasks>("{}"), "{}");
  EXPECT_EQ(reread<Autoruns>("{}"), "{}");
  EXPECT_EQ(reread<Connections>("{}"), "{}");
  EXPECT_EQ(reread<Service>("{}"), R"({"autostart":false,"error_control":false})");
  EXPECT_EQ(sz::to_json(Msi{}), R"({"blocked":[false,"Infinite"]})");
  EXPECT_EQ(sz::to_json(ComObjects{}), R"({"fresh_clsid":[],"fresh_progids":[],"was_recently_changed":[]})");
  EXPECT_EQ(sz::to_json(Processes{}), R"({"lost_processes":[],"parent_uid_index":{"cache":{}}})");
  EXPECT_EQ(reread<Processes>("{}"), R"({"lost_processes":[],"parent_uid_index":{"cache":{}}})");
}

TEST(WindowsTables, FilledTablesRoundTrip) {
  std::string t9(kT9), t5(kT5);
  for (const std::string& stored : std::initializer_list<std::string>{
           R"({"event_id":"e","name":"svc","image_path":"C:\\s.exe","autostart":true,"error_control":false,"service_type":-2})",
       }) {
    EXPECT_EQ(reread<Service>(stored), stored);
  }
  for (const std::string& stored : std::initializer_list<std::string>{
           R"({"tasks":{"t":["cmd","Infinite"]}})",
       }) {
    EXPECT_EQ(reread<Tasks>(stored), stored);
  }
  EXPECT_EQ(reread<Autoruns>(R"({"autoruns":{"run":["x.exe",)" + fin(7) + "]}}"),
            R"({"autoruns":{"run":["x.exe",)" + fin(7) + "]}}");
  EXPECT_EQ(reread<Msi>(R"({"blocked":[true,)" + fin(4) + R"(],"blocked_process":"u"})"),
            R"({"blocked":[true,)" + fin(4) + R"(],"blocked_process":"u"})");
  std::string info = R"({"machine_id":"m","time":)" + t9 + R"(,"last_pc_start_time":)" + t5 +
                     R"(,"driver_version":"1.2","major_os_version":10,"users":["alice"],"volumes":[{"letter":"C"}]})";
  EXPECT_EQ(reread<Info>(info), info);
  std::string procs = R"({"processes":{"u1":[{"struct_version":"V5","id":4,"parent_process_id":0,"unique_id":"u1",)"
                      R"("is_recursion_notified":false,"injected":false,"alive":true},"Infinite"]},)"
                      R"("image_index":{"c:\\a.exe":["u1"]},"pid_index":{"4":"u1"},"lost_processes":["x"],)"
                      R"("parent_uid_index":{"index":{"4:C:\\A.exe":"u1"},"cache":{"0:":["u1"]}},)"
                      R"("environment":{"K":"V"},"anti_severities_index":{"4:C:\\A.exe":-3}})";
  EXPECT_EQ(reread<Processes>(procs), procs);
}

TEST(WindowsTables, ReadingErrors) {
  std::string t9(kT9);
  struct Case { std::string stored; std::string error_part; };
  for (const Case& c : std::initializer_list<Case>{
           {"{}", "missing field `fresh_clsid`"},
           {"null", "struct ComObjects"},
       }) {
    std::string e = error_of<ComObjects>(c.stored);
    EXPECT_NE(e.find(c.error_part), std::string::npos) << c.stored << " -> " << e;
  }
  for (const Case& c : std::initializer_list<Case>{
           {"{}", "missing field `time`"},
           {R"({"time":)" + t9 + "}", "missing field `last_pc_start_time`"},
           {"[]", "struct Info"},
           {R"({"time":)" + t9 + R"(,"last_pc_start_time":)" + t9 + R"(,"users":[1]})", "a string"},
       }) {
    std::string e = error_of<Info>(c.stored);
    EXPECT_NE(e.find(c.error_part), std::string::npos) << c.stored << " -> " << e;
  }
  std::string e = error_of<Registry>(R"({"values":{"nobar":[{"value_type":0,"value_size":0},"Infinite"]}})");
  EXPECT_NE(e.find("Invalid RegKey value: nobar"), std::string::npos) << e;
  e = error_of<Tasks>(R"({"tasks":{"t":{"value":"x"}}})");
  EXPECT_NE(e.find("tuple struct Expirable"), std::string::npos) << e;
}

TEST(WindowsTables, RegistryKeysAreLowerCased) {
  auto r = sz::from_json<Registry>(
      R"({"values":{"HKLM\\Run|MyValue":[{"value_type":1,"value_size":1},"Infinite"],"hklm\\run|myvalue":[{"value_type":1,"value_size":2},"Infinite"],"a|b|c":[{"value_type":1,"value_size":3},"Infinite"]}})");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->values.size(), 2u);
  auto it = r->values.find(types::RegKey{"hklm\\run", "myvalue"});
  ASSERT_NE(it, r->values.end());
  EXPECT_EQ(it->second.value.value_size, 2u);
  EXPECT_NE(r->values.find(types::RegKey{"a", "b|c"}), r->values.end());
}

TEST(WindowsTables, ComObjectSetsKeepTheFirstValidity) {
  auto c = sz::from_json<ComObjects>(R"({"fresh_clsid":[["x","Infinite"],["x",)" + fin(3) +
                                     R"(]],"fresh_progids":[],"was_recently_changed":[]})");
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_EQ(c->fresh_clsid.size(), 1u);
  EXPECT_FALSE(c->fresh_clsid.begin()->validity.finite);
}

TEST(WindowsTables, ServiceSchemaDefaults) {
  sz::SchemaGenerator g;
  sz::Value s = sz::Codec<Service>::schema(g);
  EXPECT_FALSE(s.find("required"));
  const sz::Value* props = s.find("properties");
  ASSERT_TRUE(props);
  for (const sz::Member& m : props->members) {
    bool with_default = m.key == "autostart" || m.key == "error_control";
    EXPECT_EQ(m.value.find("default") != nullptr, with_default) << m.key;
    if (with_default) {
      EXPECT_EQ(sz::to_json(*m.value.find("default")), "false");
    }
  }
  sz::Value reg = sz::Codec<Registry>::schema(g);
  EXPECT_EQ(sz::to_json(*reg.find("properties")->find("values")->find("additionalProperties")),
            R"({"$ref":"#/definitions/Expirable_for_RegValue"})");
}

TEST(WindowsTables, UpkeepExpiresStrictlyAfterTheEnd) {
  Registry reg;
  reg.values[types::RegKey{"k", "a"}] = {types::RegValue{}, Validity::finite_for(SystemTime{0, 0}, Duration{10, 0})};
  reg.values[types::RegKey{"k", "b"}] = {types::RegValue{}, Validity::infinite()};
  reg.update(SystemTime{10, 0});
  EXPECT_EQ(reg.values.size(), 2u);
  reg.update(SystemTime{10, 1});
  EXPECT_EQ(reg.values.size(), 1u);

  Connections conn;
  conn.active_tcp_connections["a"].insert({"x", Validity::finite_for(SystemTime{0, 0}, Duration{10, 0})});
  conn.active_udp_connections["empty"];
  conn.update(SystemTime{10, 0});
  EXPECT_EQ(conn.active_tcp_connections.size(), 1u);
  EXPECT_TRUE(conn.active_udp_connections.empty());
  conn.update(SystemTime{10, 1});
  EXPECT_TRUE(conn.active_tcp_connections.empty());
}

TEST(WindowsTables, ProcessExpiryLeavesEveryIndex) {
  auto p = sz::from_json<Processes>(
      R"({"processes":{"u1":[{"id":4,"unique_id":"u1","parent_process_id":1,"image":{"path":"C:\\A.exe"},"alive":true},)" +
      fin(5) + R"(],"u2":[{"id":6,"unique_id":"u2","alive":true},"Infinite"]},)"
      R"("image_index":{"c:\\a.exe":["u1"]},"pid_index":{"4":"u1","6":"u2"},)"
      R"("parent_uid_index":{"index":{"4:C:\\A.exe":"u1","1:":"p"},"cache":{"1:":["u1","u3"]}},)"
      R"("anti_severities_index":{"4:C:\\A.exe":2}})");
  ASSERT_TRUE(p) << p.error().message();
  Msi msi;
  msi.blocked_process = "u1";
  p->remove_expired(SystemTime{6, 0});
  msi.update_with_processes_win(SystemTime{6, 0}, p->processes);
  EXPECT_FALSE(msi.blocked_process);
  EXPECT_EQ(sz::to_json(*p),
            R"({"processes":{"u2":[{"struct_version":"V5","id":6,"parent_process_id":0,"unique_id":"u2",)"
            R"("is_recursion_notified":false,"injected":false,"alive":true},"Infinite"]},)"
            R"("pid_index":{"6":"u2"},"lost_processes":[],"parent_uid_index":{"index":{"1:":"p"},"cache":{"1:":["u3"]}}})");
}

TEST(WindowsHostContext, MissingPartsTakeTheirNewValues) {
  auto before = SystemTime::now();
  auto w = sz::from_json<WindowsHostContext>(R"({"tasks":{"tasks":{"t":["x","Infinite"]}},"powershell_etw":{"a":1}})");
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(w->info.machine_id, "unknown");
  EXPECT_EQ(w->info.driver_version, "unknown");
  EXPECT_FALSE(w->info.time < before);
  EXPECT_EQ(w->tasks.tasks.size(), 1u);
  std::string written = sz::to_json(*w);
  std::string expected_start =
      R"({"autoruns":{},"connections":{},"com_objects":{"fresh_clsid":[],"fresh_progids":[],"was_recently_changed":[]},)"
      R"("delayed":{"V2":{"pending":[],"done":[]}},"domains":{},"solvane":{},)"
      R"("files":{"V3":{"known_utilities":{"utility_hashes":[]}}},"info":{"machine_id":"unknown",)";
  EXPECT_EQ(written.substr(0, expected_start.size()), expected_start) << written;
  std::string expected_end =
      R"("marks":{"struct_version":"V12","user_marks":[]},"msi":{"blocked":[false,"Infinite"]},)"
      R"("processes":{"lost_processes":[],"parent_uid_index":{"cache":{}}},"requests":{"V2":{"new_requests_counter":{}}},)"
      R"("registry":{},"services":{},"tasks":{"tasks":{"t":["x","Infinite"]}},)"
      R"("groups":{"V5":{"last_group_id":0,"new_groups":{"last_group_id":0}}}})";
  ASSERT_GT(written.size(), expected_end.size());
  EXPECT_EQ(written.substr(written.size() - expected_end.size()), expected_end) << written;
}

TEST(WindowsHostContext, RefusesWhatItCannotRead) {
  struct Case { std::string stored, error_part; };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"groups":{},"groups":{}})", "duplicate field `groups`"},
           {"null", "struct WindowsHostContext"},
           {R"({"info":{}})", "missing field `time`"},
           {R"({"com_objects":null})", "struct ComObjects"},
       }) {
    std::string e = error_of<WindowsHostContext>(c.stored);
    EXPECT_NE(e.find(c.error_part), std::string::npos) << c.stored << " -> " << e;
  }
}

TEST(WindowsHostContext, StoredContextKeepsEveryPart) {
  std::string t9(kT9), t5(kT5);
  std::string stored =
      R"({"autoruns":{"autoruns":{"r":["x","Infinite"]}},)"
      R"("connections":{"active_tcp_connections":{"k":[["1.2.3.4:80","Infinite"]]}},)"
      R"("com_objects":{"fresh_clsid":[["c","Infinite"]],"fresh_progids":[],"was_recently_changed":[]},)"
      R"("delayed":{"V2":{"pending":[],"done":[]}},"domains":{},"solvane":{},)"
      R"("files":{"V1":{"files":{"f":[{"path":"p"},"Infinite"]}}},)"
      R"("info":{"machine_id":"m","hostname":"h","cert_name":"c","time":)" + t9 + R"(,"last_pc_start_time":)" + t5 +
      R"(,"major_os_version":10},)"
      R"("marks":{"struct_version":"V12","user_marks":[]},"msi":{"blocked":[false,"Infinite"],"blocked_process":"u"},)"
      R"("processes":{"lost_processes":[],"parent_uid_index":{"cache":{}}},"requests":{"V2":{"new_requests_counter":{}}},)"
      R"("registry":{"values":{"k|v":[{"value_raw":"AQ==","value_type":3,"value_size":1},"Infinite"]}},)"
      R"("services":{"services":{"s":[{"name":"n","autostart":true,"error_control":false},"Infinite"]}},)"
      R"("tasks":{"tasks":{"t":["x","Infinite"]}},"groups":{"V4":{"last_group_id":3}}})";
  EXPECT_EQ(reread<WindowsHostContext>(stored), stored);
}

TEST(InnerVersions, UpgradeMovesEveryPart) {
  auto v1 = sz::from_json<InnerHostContextV1>(
      R"({"msi":{"blocked":[true,"Infinite"]},"registry":{"values":{"a|b":[{"value_type":0,"value_size":0},"Infinite"]}},"unknown":1})");
  ASSERT_TRUE(v1) << v1.error().message();
  WindowsHostContext w = upgrade(upgrade(std::move(*v1)));
  EXPECT_TRUE(w.msi.blocked.value);
  EXPECT_EQ(w.registry.values.size(), 1u);
  EXPECT_TRUE(w.autoruns.autoruns.empty());
  EXPECT_TRUE(w.tasks.tasks.empty());
  EXPECT_EQ(w.info.machine_id, "unknown");
  EXPECT_NE(error_of<InnerHostContextV1>("1").find("struct InnerHostContextV1"), std::string::npos);
  EXPECT_NE(error_of<InnerHostContextV2>("1").find("struct InnerHostContextV2"), std::string::npos);
  EXPECT_NE(error_of<Autoruns>("1").find("struct Autoruns"), std::string::npos);
}

TEST(WindowsHostContext, UpkeepSetsTimeAndLeavesAutorunsAndTasks) {
  WindowsHostContext c;
  c.autoruns.autoruns["a"] = {"x", Validity::finite_for(SystemTime{0, 0}, Duration{1, 0})};
  c.tasks.tasks["t"] = {"x", Validity::finite_for(SystemTime{0, 0}, Duration{1, 0})};
  c.msi.blocked = {true, Validity::finite_for(SystemTime{0, 0}, Duration{1, 0})};
  c.com_objects.fresh_progids.insert({"p", Validity::finite_for(SystemTime{0, 0}, Duration{1, 0})});
  update(c, SystemTime{100, 0});
  EXPECT_EQ(c.info.time, (SystemTime{100, 0}));
  EXPECT_EQ(c.autoruns.autoruns.size(), 1u);
  EXPECT_EQ(c.tasks.tasks.size(), 1u);
  EXPECT_FALSE(c.msi.blocked.value);
  EXPECT_FALSE(c.msi.blocked.validity.finite);
  EXPECT_TRUE(c.com_objects.fresh_progids.empty());
}

}  // namespace
}  // namespace zoral::context::windows
