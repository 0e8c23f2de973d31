#include "proto/describe/field_path.h"

#include <gtest/gtest.h>

#include "qor/xdr/endpoint/endpoint.pb.h"

namespace eventmodel {
namespace {

namespace ep = qor::xdr::endpoint;

TEST(FieldPath, ResolvesDeclaredNames) {
  struct Case {
    std::string path;
    std::string text;  // the leaf's value as text
  };
  ep::Event read;
  read.mutable_data()->mutable_file_read()->mutable_target()->set_path("/etc/shadow");
  read.mutable_process()->mutable_image()->mutable_file()->set_path("/bin/cat");
  for (const Case& c : std::initializer_list<Case>{
           {"data.file_read.target.path", "/etc/shadow"},
           {"process.image.file.path", "/bin/cat"},
           {"event_id", ""},
           // Absent messages on the way read as empty ones.
           {"data.file_write.target.path", ""},
           {"host.name", ""},
       }) {
    auto path = ResolveFieldPath(ep::Event::descriptor(), c.path);
    ASSERT_TRUE(path.ok()) << c.path << ": " << path.error().message();
    auto ref = Locate(read, *path);
    ASSERT_TRUE(ref.ok()) << c.path;
    EXPECT_EQ(ref->holder->GetReflection()->GetString(*ref->holder, ref->field), c.text) << c.path;
  }
  auto port = ResolveFieldPath(ep::Event::descriptor(),
                               "data.network_connection_established.connection.remote.port");
  ASSERT_TRUE(port.ok());
  auto ref = Locate(read, *port);  // another member is set: the port reads 0
  ASSERT_TRUE(ref.ok());
  EXPECT_EQ(ref->holder->GetReflection()->GetUInt32(*ref->holder, ref->field), 0u);
  ep::Event conn;
  conn.mutable_data()->mutable_network_connection_established()->mutable_connection()->mutable_remote()->set_port(8443);
  ref = Locate(conn, *port);
  EXPECT_EQ(ref->holder->GetReflection()->GetUInt32(*ref->holder, ref->field), 8443u);
}

TEST(FieldPath, RefusesWhatItCannotReach) {
  for (std::string_view path : {
           "data.fileRead.target.path",         // JSON name, not the declared one
           "Data.file_read.target.path",        // names match with case
           "data.file_read.target.path.length", // a text is not a message
           "data.file_read..path",              // empty step
           "",
           "data.",
           "process.image.file.nope",
           "data.yara_scan_file.matches.rule",  // through a list
       }) {
    auto r = ResolveFieldPath(ep::Event::descriptor(), path);
    EXPECT_FALSE(r.ok()) << path;
  }
  EXPECT_EQ(ResolveFieldPath(ep::Event::descriptor(), "data.fileRead").error().message(),
            "field path \"data.fileRead\": qor.xdr.endpoint.EventData has no field \"fileRead\"");
}

TEST(FieldPath, RefusesAMessageOfAnotherType) {
  auto path = ResolveFieldPath(ep::Event::descriptor(), "process.image.file.path");
  ASSERT_TRUE(path.ok());
  ep::EventData data;
  auto ref = Locate(data, *path);
  ASSERT_FALSE(ref.ok());
  EXPECT_EQ(ref.error().message(), "field path of qor.xdr.endpoint.Event used on qor.xdr.endpoint.EventData");
}

}  // namespace
}  // namespace eventmodel
