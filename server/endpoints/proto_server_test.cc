#include "server/endpoints/proto_server.h"
#include "server/endpoints/query_path_proxy.h"

#include <gtest/gtest.h>

namespace zoral::server {
namespace {

TEST(PbSocket, TellsTcpFromUnixPaths) {
  struct Case {
    std::string text;
    bool tcp, loopback;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"10.0.0.1:80", true, false},
           {"0.0.0.0:80", true, false},
           {"127.0.0.1:80", true, true},
           {"127.1.2.3:80", true, true},
           {"[::1]:80", true, true},
           {"[::]:80", true, false},
           {"[::ffff:127.0.0.1]:80", true, true},
           {"[fe80::1]:80", true, false},
           {"localhost:80", false, false},
           {"/run/zoral/pb.sock", false, false},
           {"10.0.0.1:99999", false, false},
           {"10.0.0.1", false, false},
           {"[::1]", false, false},
           {"relative.sock", false, false},
       }) {
    ProtoAddress a = parse_pb_socket(c.text);
    EXPECT_EQ(a.tcp, c.tcp) << c.text;
    EXPECT_EQ(a.loopback, c.loopback) << c.text;
  }
}

TEST(QueryPath, IsLeftOutOfTheMethodPath) {
  EXPECT_EQ(path_without_query("/qor.xdr.zoral.ZoralService/Ping?x=1"), "/qor.xdr.zoral.ZoralService/Ping");
  EXPECT_EQ(path_without_query("/qor.xdr.zoral.ZoralService/Ping"), "/qor.xdr.zoral.ZoralService/Ping");
  EXPECT_EQ(path_without_query("/a?b?c"), "/a");
}

}  // namespace
}  // namespace zoral::server
