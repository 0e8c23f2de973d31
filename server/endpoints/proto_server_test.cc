#include "server/endpoints/proto_server.h"

#include <gtest/gtest.h>

namespace zoral::server {
namespace {

TEST(PbSocket, TellsTcpFromUnixPaths) {
  struct Case {
    std::string text;
    bool tcp;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"10.0.0.1:80", true},
           {"[::1]:80", true},
           {"localhost:80", false},
           {"/run/zoral/pb.sock", false},
           {"10.0.0.1:99999", false},
           {"10.0.0.1", false},
           {"[::1]", false},
           {"relative.sock", false},
       }) {
    EXPECT_EQ(parse_pb_socket(c.text).tcp, c.tcp) << c.text;
  }
}

}  // namespace
}  // namespace zoral::server
