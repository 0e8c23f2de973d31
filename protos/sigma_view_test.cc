#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the schema marks old fields deprecated; they are still read
#include "protos/sigma_view.h"

#include <gtest/gtest.h>

#include "protos/field_path.h"
#include "qor/xdr/endpoint/core.pb.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::protos {
namespace {

namespace ep = qor::xdr::endpoint;
using K = sigma::RuntimeValue::Kind;

TEST(SigmaView, DnsAddsItsLeavesButNoRecordsBehindLists) {
  sigma::SigmaSchema schema;
  extend_schema(ep::Dns::descriptor(), schema);
  EXPECT_EQ(schema.size(), 6u);
  EXPECT_EQ(schema.find(export_type(ep::Dns::descriptor()))->size(), 14u);
  EXPECT_FALSE(schema.contains(export_type(ep::DnsQuestion::descriptor())));
  const auto fields = export_fields(ep::Dns::descriptor());
  EXPECT_TRUE(fields.find({"aa", 0, false})->first.is_optional);
  EXPECT_FALSE(fields.find({"qr", 0, false})->first.is_optional);
}

TEST(SigmaView, OneofsAreEnumTypesAfterThePlainFields) {
  const auto fields = export_fields(ep::File::descriptor());
  ASSERT_EQ(fields.size(), 13u);
  auto platform = fields.find({"platform", 0, false});
  EXPECT_EQ(platform->first.offset, 12u);
  EXPECT_TRUE(platform->first.is_optional);
  EXPECT_EQ(platform->second.namespace_, "protos::endpoint::file");
  EXPECT_EQ(platform->second.type_name, "Platform");
  EXPECT_TRUE(platform->second.is_enum);
  EXPECT_EQ(fields.find({"r#type", 0, false})->second.type_name, "i32");
  sigma::SigmaSchema schema;
  schema.insert(export_type(ep::File::descriptor()), {});
  extend_schema(ep::File::descriptor(), schema);
  EXPECT_EQ(schema.size(), 1u);
  const auto pe = export_fields(ep::EventData::descriptor()->oneof_decl(0));
  EXPECT_EQ(pe.size(), 57u);
  EXPECT_EQ(pe.find({"windows_registry_delete_value_key", 0, false})->first.offset, 56u);
  EXPECT_EQ(pe.find({"user_authorization", 0, false})->second.type_name, "UserAuthrization");
}

TEST(SigmaView, LensPaths) {
  ep::Dns dns;
  dns.set_id(5);
  dns.set_response_code(-1);
  dns.add_questions();
  struct Case {
    std::vector<size_t> path;
    K kind;
    int64_t value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{0}, K::Int, 5}, {{0, 0}, K::Missing, 0}, {{9}, K::Missing, 0}, {{14}, K::Missing, 0},
           {{3}, K::Missing, 0}, {{7}, K::Int, -1}, {{}, K::Missing, 0}}) {
    auto v = runtime_value_by_offsets(dns, c.path);
    EXPECT_EQ(v.kind(), c.kind);
    if (c.kind == K::Int) {
      EXPECT_EQ(v.as_int(), c.value);
    }
  }
  dns.set_aa(false);
  const size_t aa[] = {3};
  EXPECT_EQ(runtime_value_by_offsets(dns, aa).kind(), K::Bool);

  ep::File file;
  file.mutable_linux()->set_inode(42);
  const size_t inode[] = {12, 1, 0}, wrong[] = {12, 0, 0};
  EXPECT_EQ(runtime_value_by_offsets(file, inode).as_int(), 42);
  EXPECT_TRUE(runtime_value_by_offsets(file, wrong).is_missing());
  file.mutable_linux()->set_inode(1ull << 63);
  EXPECT_TRUE(runtime_value_by_offsets(file, inode).is_missing());

  ep::Event event;
  event.mutable_data();
  const size_t data[] = {6, 0, 0}, source[] = {7};
  EXPECT_TRUE(runtime_value_by_offsets(event, data).is_missing());
  event.set_source("");
  EXPECT_EQ(runtime_value_by_offsets(event, source).kind(), K::String);
  event.mutable_data()->mutable_process_exec()->mutable_group_info()->set_session_id(9);
  const size_t session[] = {6, 0, 4, 5, 0, 1};
  EXPECT_EQ(runtime_value_by_offsets(event, session).as_int(), 9);
}

// The DNS records inside Dns have neither view nor lens: no field table, nothing added to
// a schema, and every path reads missing even on a filled record.
TEST(SigmaView, DnsRecordsHaveNoViewAndNoLens) {
  ep::DnsQuestion question;
  question.set_name("q");
  ep::DnsSoa soa;
  soa.set_mname("m");
  ep::DnsSrv srv;
  srv.set_priority(1);
  ep::DnsMx mx;
  mx.set_preference(2);
  ep::DnsUri uri;
  uri.set_priority(3);
  ep::DnsOption option;
  option.set_code("c");
  ep::DnsResourceRecord record;
  record.set_type("A");
  record.mutable_soa()->set_serial(4);
  for (const google::protobuf::Message* m : std::initializer_list<const google::protobuf::Message*>{
           &question, &soa, &srv, &mx, &uri, &option, &record}) {
    const auto* d = m->GetDescriptor();
    EXPECT_FALSE(has_sigma_view(d)) << d->name();
    EXPECT_TRUE(export_fields(d).empty()) << d->name();
    sigma::SigmaSchema schema;
    extend_schema(d, schema);
    EXPECT_EQ(schema.size(), 0u) << d->name();
    for (std::vector<size_t> path : {std::vector<size_t>{0}, {1}, {9, 2}}) {
      EXPECT_TRUE(runtime_value_by_offsets(*m, path).is_missing()) << d->name() << " " << path[0];
    }
  }
}

// Through Event: 6 (data), 0 (platform_event), the variant, then the card's ordinals.
TEST(SigmaView, AccountEventsAndAgentErrorsThroughTheEvent) {
  ep::Event auth;
  auth.mutable_data()->mutable_user_authorization()->set_success(true);
  ep::Event authn;
  authn.mutable_data()->mutable_user_authentication()->set_success(true);
  ep::Event error;
  error.mutable_data()->mutable_error()->set_message("boom");
  error.mutable_data()->mutable_error()->mutable_debug_info()->add_stacktrace("frame");
  error.mutable_data()->mutable_error()->mutable_debug_info()->mutable_linux();
  ep::Event yara;
  yara.mutable_data()->mutable_yara_scan_file()->mutable_file()->set_path("/x");
  yara.mutable_data()->mutable_yara_scan_file()->add_matches();
  struct Case {
    const ep::Event* event;
    std::vector<size_t> path;
    K kind;
  };
  for (const Case& c : std::initializer_list<Case>{
           {&auth, {6, 0, 34, 1}, K::Bool},
           {&authn, {6, 0, 34, 1}, K::Missing},
           {&authn, {6, 0, 35, 1}, K::Bool},
           {&auth, {6, 0, 34, 0}, K::Missing},
           {&error, {6, 0, 1, 0}, K::String},
           {&error, {6, 0, 1, 1}, K::Missing},
           {&error, {6, 0, 1, 1, 0}, K::Missing},
           {&error, {6, 0, 1, 1, 1, 0}, K::Missing},
           {&yara, {6, 0, 44, 0}, K::Missing},
           {&yara, {6, 0, 44, 0, 0}, K::String},
           {&yara, {6, 0, 44, 1}, K::Missing},
           {&yara, {6, 0, 44, 1, 0}, K::Missing},
       }) {
    EXPECT_EQ(runtime_value_by_offsets(*c.event, c.path).kind(), c.kind) << c.path.size() << " " << c.path.back();
  }
}

TEST(FieldPath, CompiledOnceAndReadInPlace) {
  auto path = FieldPath::compile(ep::ProcessExec::descriptor(), "target.image.file.path");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->offsets(), (std::vector<size_t>{0, 5, 0, 0}));
  ep::ProcessExec exec;
  EXPECT_TRUE(path->read(exec).is_missing());
  exec.mutable_target()->mutable_image()->mutable_file()->set_path("/usr/bin/curl");
  const auto v = path->read(exec);
  EXPECT_EQ(v.as_string(), "/usr/bin/curl");
  EXPECT_EQ(v.as_string().data(), exec.target().image().file().path().data());  // borrowed, not copied
  EXPECT_EQ(runtime_value_by_offsets(exec, path->offsets()).as_string(), "/usr/bin/curl");

  auto group = FieldPath::compile(ep::ProcessExec::descriptor(), "platform.group_info.session_id");
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->read(exec).is_missing());
  exec.mutable_group_info()->set_session_id(3);
  EXPECT_EQ(group->read(exec).as_int(), 3);
  for (std::string_view bad : {"target.nothing", "raw_arguments", "target", "platform", "target.image.file.path.x"}) {
    EXPECT_FALSE(FieldPath::compile(ep::ProcessExec::descriptor(), bad)) << bad;
  }
}

}  // namespace
}  // namespace zoral::protos
