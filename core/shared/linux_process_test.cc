// The deprecated destination form is still sent by older agents; it is converted too.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <gtest/gtest.h>

#include "core/shared/lin_proto_helper.h"

namespace zoral::types::linux {
namespace {

using serde::from_json;
using serde::to_json;

TEST(LinuxProcess, TaggedForm) {
  Process p;
  EXPECT_EQ(to_json(p), R"({"struct_version":"V1","id":0,"parent_process_id":0,"is_recursion_notified":false,"injected":false,"alive":false,"group_id":0,"session_id":0})");
  auto d = from_json<Process>(R"({"struct_version":"V1"})");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(to_json(*d), to_json(p));
  auto untagged = from_json<Process>(R"({"id":1})");
  ASSERT_FALSE(untagged);
  EXPECT_EQ(untagged.error().message(), "missing field `struct_version` at line 1 column 8");
  auto v2 = from_json<Process>(R"({"struct_version":"V2"})");
  ASSERT_FALSE(v2);
  p.tags = std::set<std::string>{"b", "a"};
  p.environment = std::map<std::string, std::string>{{"path", "/bin"}};
  p.is_recursion_notified.set(true);
  auto back = from_json<Process>(to_json(p));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(to_json(*back), to_json(p));
  Process copy = p;
  EXPECT_TRUE(copy.is_recursion_notified.get());
}

TEST(LinuxProcess, SchemaLeavesOutTheFlag) {
  serde::SchemaGenerator g;
  serde::Value s = serde::Codec<Process>::schema(g);
  const serde::Value* props = s.find("properties");
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->members.size(), 43u);
  EXPECT_EQ(props->find("is_recursion_notified"), nullptr);
  EXPECT_EQ(s.find("required"), nullptr);
  EXPECT_EQ(to_json(*props->find("id")), R"({"default":0,"type":"integer","format":"uint64","minimum":0.0})");
}

TEST(LinuxProcess, SigmaView) {
  auto fields = serde::Sigma<Process>::export_fields();
  EXPECT_EQ(fields.size(), 42u);
  EXPECT_EQ(fields.find(sigma::SigmaField{"session_id"})->first.offset, 41u);
  EXPECT_EQ(fields.find(sigma::SigmaField{"injected"})->first.offset, 9u);
  EXPECT_EQ(fields.find(sigma::SigmaField{"ns_info"})->second.type_name, "LinuxNamespaceInfo");
  Process p;
  p.id = 1ull << 63;
  p.tags = std::set<std::string>{"x"};
  p.group_id = 4;
  auto at = [&](std::vector<std::size_t> path) { return serde::Sigma<Process>::runtime_value_by_offsets(p, path); };
  EXPECT_TRUE(at({1}).is_missing());
  EXPECT_TRUE(at({11}).is_missing());
  EXPECT_TRUE(at({7}).is_missing());
  EXPECT_EQ(at({40}).as_int(), 4);
  EXPECT_TRUE(at({42}).is_missing());
}

namespace pb = ::qor::xdr::endpoint;

TEST(LinProtoHelper, ProcessExecFieldByField) {
  pb::Event e;
  e.set_event_id("ev");
  auto* exec = e.mutable_data()->mutable_process_exec();
  auto* t = exec->mutable_target();
  t->set_process_uuid("u1");
  t->set_parent_process_uuid("u0");
  t->set_process_id(42);
  t->set_parent_process_id(-1);
  t->set_cmdline("/bin/ls -l");
  t->set_environment(std::string("PATH=/bin\0Home=/root\0\0X=1", 26));
  t->mutable_group()->set_name("wheel");
  t->mutable_group()->set_identifier(10);
  auto* img = t->mutable_image();
  img->mutable_file()->set_path("/bin/ls");
  img->mutable_file()->mutable_permissions()->mutable_linux()->set_raw_value(0104755);
  img->mutable_file()->mutable_user()->set_identifier(0);
  img->mutable_file()->mutable_user()->set_name("root");
  img->mutable_file()->mutable_linux()->set_inode(1ull << 63);
  img->mutable_file()->mutable_volume()->set_filesystem("ext4");
  img->mutable_hash()->set_algorithm(pb::HASH_TYPE_SHA1);
  img->mutable_hash()->set_data("da39");
  t->mutable_linux()->mutable_ns_changed()->set_user(true);
  exec->mutable_group_info()->set_group_id(7);
  exec->mutable_group_info()->set_session_id(8);

  Process p = LinProtoHelper::process(e, *t);
  EXPECT_EQ(p.unique_id, "u1");
  EXPECT_EQ(p.parent_process_unique_id, "u0");
  EXPECT_EQ(p.id, 42u);
  EXPECT_EQ(p.parent_process_id, static_cast<std::uint64_t>(-1));
  EXPECT_EQ(p.cmdline, "/bin/ls -l");
  EXPECT_EQ(p.environment, (std::map<std::string, std::string>{{"path", "/bin"}, {"home", "/root"}}));
  EXPECT_FALSE(p.user_name);
  EXPECT_FALSE(p.uid);
  EXPECT_EQ(p.group_name, "wheel");
  EXPECT_EQ(p.gid, 10);
  EXPECT_EQ(p.egid, 10);
  ASSERT_TRUE(p.image);
  EXPECT_EQ(p.image->event_id, "ev");
  EXPECT_EQ(p.image->path, "/bin/ls");
  EXPECT_EQ(p.image->attributes, 35309);
  EXPECT_EQ(p.image->attributes_string, "-rwsr-xr-x");
  EXPECT_EQ(p.image->inode_number, INT64_MIN);
  EXPECT_EQ(p.image->file_id, "-9223372036854775808");
  EXPECT_EQ(p.image->fs_type, "ext4");
  EXPECT_EQ(p.image->owner_user_id, 0);
  EXPECT_EQ(p.image->owner_user_name, "root");
  ASSERT_TRUE(p.image->hash);
  EXPECT_EQ(p.image->hash->sha1, "da39");
  EXPECT_EQ(p.image->hash->md5, "");
  EXPECT_EQ(p.fsuid, 0);
  EXPECT_FALSE(p.fsgid);
  EXPECT_EQ(p.group_id, 7u);
  EXPECT_EQ(p.session_id, 8u);
  EXPECT_TRUE(p.alive);
  EXPECT_FALSE(p.injected);
  ASSERT_TRUE(p.ns_info);
  EXPECT_EQ(p.ns_info->user_ns_changed, true);
  EXPECT_EQ(p.ns_info->uts_ns_changed, false);
}

TEST(LinProtoHelper, ProcessExitAndFileEvents) {
  pb::Event e;
  e.set_event_id("ev2");
  e.mutable_data()->mutable_process_exit()->set_exit_code(3);
  pb::Process proc;
  proc.set_process_uuid("u");
  proc.set_cmdline("ignored");
  proc.mutable_user()->set_name("bob");
  proc.mutable_image()->mutable_hash()->set_algorithm(pb::HASH_TYPE_256);
  Process p = LinProtoHelper::process(e, proc);
  EXPECT_FALSE(p.cmdline);
  EXPECT_EQ(p.user_name, "bob");
  EXPECT_FALSE(p.uid);
  EXPECT_FALSE(p.image);  // an image without a file
  EXPECT_EQ(p.group_id, 0u);
  ASSERT_TRUE(p.ns_info);
  EXPECT_EQ(to_json(*p.ns_info), "{}");

  pb::Event fe;
  fe.set_event_id("ev3");
  auto* create = fe.mutable_data()->mutable_file_create();
  create->mutable_destination()->mutable_new_path()->set_filename("new.txt");
  create->mutable_destination()->mutable_new_path()->mutable_directory()->set_path("/tmp");
  File f = LinProtoHelper::file(fe, &create->destination());
  EXPECT_EQ(to_json(f), R"({"event_id":"ev3","path":"new.txt"})");
  EXPECT_EQ(to_json(LinProtoHelper::file(fe, nullptr)), R"({"event_id":"ev3"})");
  pb::File dir;
  dir.set_path("/tmp");
  dir.mutable_permissions()->mutable_linux()->set_raw_value(041777);
  EXPECT_EQ(LinProtoHelper::file(fe, dir).attributes_string, "drwxrwxrwt");

  pb::NetworkConnection c;
  c.mutable_local()->set_address("10.0.0.1");
  c.mutable_local()->set_port(22);
  c.set_transport_protocol("tcp");
  EXPECT_EQ(to_json(LinProtoHelper::connection(fe, c)), R"({"event_id":"ev3","remote_port":0,"local_ip":"10.0.0.1","local_port":22,"protocol":"tcp"})");
}

// The environment of an exec is decoded as UTF-8 (a byte-order mark may pick
// another encoding); a block that is not valid text leaves it absent.
TEST(LinProtoHelper, ExecEnvironment) {
  using M = std::map<std::string, std::string>;
  using Env = std::optional<M>;
  struct Case { std::string name, bytes; Env env; };
  for (const Case& c : std::initializer_list<Case>{
           {"empty block", "", Env(M{})},
           {"invalid UTF-8", "\xFF", std::nullopt},
           {"names lower-cased, later wins, no-equals skipped",
            std::string("X=a=b\0=v\0K=\0noeq\0Path=a\0PATH=b", 30),
            Env(M{{"x", "a=b"}, {"", "v"}, {"k", ""}, {"path", "b"}})},
           {"UTF-8 byte-order mark", "\xEF\xBB\xBFN=v", Env(M{{"n", "v"}})},
           {"UTF-16 little-endian by its mark", std::string("\xFF\xFEN\0=\0v\0", 8), Env(M{{"n", "v"}})},
       }) {
    pb::Event e;
    auto* t = e.mutable_data()->mutable_process_exec()->mutable_target();
    t->set_environment(c.bytes);
    EXPECT_EQ(LinProtoHelper::process(e, *t).environment, c.env) << c.name;
  }
}

}  // namespace
}  // namespace zoral::types::linux
