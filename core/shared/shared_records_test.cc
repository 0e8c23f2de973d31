#include <gtest/gtest.h>

#include "core/shared/ioc.h"
#include "core/shared/kernel.h"
#include "core/shared/namespaces.h"
#include "core/shared/network.h"
#include "core/shared/registry.h"

namespace zoral::types {
namespace {

using serde::from_json;
using serde::to_json;

template <class T>
std::string read_back(std::string_view text) {
  auto r = from_json<T>(text);
  if (!r) return "error: " + r.error().message();
  auto b = serde::from_buffered<T>(*serde::parse_json(text));
  if (!b || to_json(*b) != to_json(*r)) return "buffered differs";
  return to_json(*r);
}

TEST(SharedRecords, WrittenForms) {
  EXPECT_EQ(to_json(File{}), "{}");
  EXPECT_EQ(to_json(Hash{}), "{}");
  EXPECT_EQ(to_json(Reg{}), R"({"type_":0,"value_size":0})");
  EXPECT_EQ(to_json(RegValue{}), R"({"value_type":0,"value_size":0})");
  EXPECT_EQ(to_json(Connection{}), R"({"remote_port":0,"local_port":0})");
  EXPECT_EQ(to_json(DNSRecord{}), "{}");
  EXPECT_EQ(to_json(Mutex{"", "m"}), R"({"name":"m"})");
  Reg r;
  r.key = "HKLM";
  r.type_ = RegType::RegSz;
  r.value = "";
  EXPECT_EQ(to_json(r), R"({"key":"HKLM","type_":1,"value":"","value_size":0})");
  File f;
  f.file_type = FileType::FileDll;
  EXPECT_EQ(to_json(f), R"({"file_type":2})");
  EXPECT_EQ(to_json(ioc::Ioc{ioc::Ioc::Kind::Domain, "a.b"}), R"({"Domain":"a.b"})");
}

TEST(SharedRecords, ReadBack) {
  struct Case { std::string_view text, result; };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"file_type":3})", "error: invalid value: 3, expected one of: 0, 1, 2 at line 1 column 14"},
           {R"({"file_type":"FILE_DLL"})", "error: invalid type: string \"FILE_DLL\", expected u64 at line 1 column 23"},
           {R"({"file_version":{"V1":{"CompanyName":"A"}}})", R"({"file_version":{"V2":{"CheckError":0,"CompanyName":"A"}}})"},
           {R"({"file_version":{"V2":{"CompanyName":"A"}}})", R"({"file_version":{"V2":{"CheckError":0,"CompanyName":"A"}}})"},
           {R"({"file_version":{"CompanyName":"A","company_name":"B"}})", R"({"file_version":{"V2":{"CheckError":0,"CompanyName":"A"}}})"},
           {R"({"Path":"x","path":"/p"})", R"({"path":"/p"})"},
           {R"({"sign":{"event_id":"","subject_name":"ÄB","issuer_name":"I","status":"Verified"}})",
            R"({"sign":{"event_id":"","subject_name":"ÄB","issuer_name":"I","status":"Verified"}})"},
           {R"({"sign":{"event_id":"","subject_name":"","issuer_name":"","status":"NoSign","x":1}})",
            "error: unknown field `x`, expected one of `event_id`, `status`, `subject_name`, `issuer_name` at line 1 column 79"},
           {R"({"sign":{"subject_name":"","issuer_name":""}})", "error: missing field `event_id` at line 1 column 44"},
           {R"({"sign":["","","","NoSign"]})", "error: invalid type: sequence, expected a Sign structure at line 1 column 8"},
           {R"({"sign":{"event_id":"","subject_name":"","issuer_name":"","status":"Bad"}})",
            "error: unknown variant `Bad`, expected one of `NoSign`, `NotVerified`, `Verified`, `RootNoTrust` at line 1 column 72"},
       }) {
    EXPECT_EQ(read_back<File>(c.text), c.result) << c.text;
  }
  EXPECT_EQ(read_back<Reg>(R"({"type_":12})"), "error: invalid value: 12, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 at line 1 column 11");
  EXPECT_EQ(read_back<Reg>(R"({"type":1})"), R"({"type_":0,"value_size":0})");
  EXPECT_EQ(read_back<Connection>(R"({"remote_port":-1})"), R"({"remote_port":-1,"local_port":0})");
  EXPECT_EQ(read_back<LinuxNamespaceInfo>(R"({"CgroupNsChanged":true,"UserNsChanged":false})"), R"({"CgroupNsChanged":true,"UserNsChanged":false})");
  EXPECT_EQ(read_back<MacosNamespaceInfo>(R"({"CgroupNsChanged":true,"UserNsChanged":false})"), R"({"CgroupNsChanged":true})");
  EXPECT_EQ(read_back<LinuxNamespaceInfo>(R"({"cgroup_ns_changed":true})"), "{}");
  auto av = from_json<AVCategoryID>("35");
  ASSERT_FALSE(av);
  EXPECT_TRUE(from_json<AVCategoryID>("9999"));
  EXPECT_EQ(to_json(AVCategoryID::Trojandownloader), "4");
  EXPECT_EQ(read_back<ioc::Ioc>(R"("Domain")"), "error: invalid type: string \"Domain\", expected newtype variant at line 1 column 8");
}

TEST(SharedRecords, SignLowerCaseIsPerCharacter) {
  auto s = from_json<sign::Sign>(R"({"event_id":"e","subject_name":"İΣ","issuer_name":"ABC","status":"NoSign"})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->subject_name_norm, "i\xCC\x87\xCF\x83");
  EXPECT_EQ(s->issuer_name_norm, "abc");
  auto v = serde::Sigma<sign::SignFields>::runtime_value_by_offsets(*s, std::vector<std::size_t>{2});
  EXPECT_EQ(v.as_string(), s->subject_name_norm);
}

TEST(SharedRecords, SigmaOrdinalsAndLenses) {
  auto fields = serde::Sigma<File>::export_fields();
  EXPECT_EQ(fields.size(), 20u);
  EXPECT_EQ(fields.find(sigma::SigmaField{"fs_type"})->first.offset, 19u);
  EXPECT_EQ(fields.find(sigma::SigmaField{"file_version"})->second.type_name, "FileVersion");
  File f;
  f.hash = Hash{"m", "s"};
  f.size = 1ull << 63;
  f.file_type = FileType::FileExe;
  f.file_version = FileVersionEnum{};
  f.file_version->value.check_error = 3;
  auto at = [&](std::vector<std::size_t> p) { return serde::Sigma<File>::runtime_value_by_offsets(f, p); };
  EXPECT_TRUE(at({3}).is_missing());
  EXPECT_EQ(at({3, 0}).as_string(), "m");
  EXPECT_TRUE(at({3, 2}).is_missing());
  EXPECT_TRUE(at({4}).is_missing());
  EXPECT_TRUE(at({5}).is_missing());
  EXPECT_EQ(at({6, 0}).as_int(), 3);
  Reg r;
  r.value_size = 9;
  auto reg = [&](std::vector<std::size_t> p) { return serde::Sigma<Reg>::runtime_value_by_offsets(r, p); };
  EXPECT_TRUE(reg({2}).is_missing());
  EXPECT_EQ(reg({6}).as_int(), 9);
  EXPECT_TRUE(reg({6, 0}).is_missing());
  EXPECT_TRUE(reg({3}).is_missing());
}

TEST(SharedRecords, Schemas) {
  serde::SchemaGenerator g;
  EXPECT_EQ(to_json(serde::Codec<RegType>::schema(g)).substr(0, 30), R"({"enum":["REG_NONE","REG_SZ",")");
  EXPECT_EQ(to_json(serde::Codec<FileType>::schema(g)), R"({"enum":["OTHER","FILE_EXE","FILE_DLL"]})");
  EXPECT_EQ(to_json(serde::Codec<sign::Sign>::schema(g)),
            R"({"type":"object","required":["event_id","issuer_name","status","subject_name"],"properties":{"event_id":{"type":"string"},)"
            R"("issuer_name":{"type":"string"},"status":{"$ref":"#/definitions/SignStatus"},"subject_name":{"type":"string"}}})");
  EXPECT_EQ(to_json(serde::Codec<Connection>::schema(g)).substr(0, 109),
            R"({"description":"local_ip/port -> localhost(machine with agent) ip/port remote_ip/port -> remote host ip/port")");
}

}  // namespace
}  // namespace zoral::types
