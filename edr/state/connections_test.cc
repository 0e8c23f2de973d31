#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "edr/state/system_state.h"

namespace travik::state {
namespace {
namespace pb = qor::xdr::endpoint;

struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  uint32_t port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
};

TEST(Connections, AttributesThisProcessSocketByPort) {
  auto state = NewSystemState(pb::HASH_TYPE_256);
  EXPECT_TRUE(state->GetAllNetworkConnections(0).empty());  // no snapshot yet
  Listener l;
  SocketRecord record;
  record.family = 2, record.type = 1, record.laddr = {"127.0.0.1", l.port};
  PsNetInfoAdapter info(record, "/etc/services");
  auto owned = state->LookupOrAddConnection(info);
  ASSERT_TRUE(owned.ok()) << owned.error().message();
  EXPECT_EQ(owned->process->EndpointProcess().process_id(), getpid());
  const auto& c = owned->connection->Connection;
  EXPECT_EQ(c.local().port(), l.port);
  EXPECT_EQ(c.transport_protocol(), "TCP");
  EXPECT_EQ(c.network_protocol(), "IPv4");
  EXPECT_EQ(c.application_protocol(), "");  // listening: remote port 0
  EXPECT_TRUE(c.has_interface());
  // Second time the process record answers.
  auto again = state->LookupOrAddConnection(info);
  EXPECT_EQ(again->connection, owned->connection);
  EXPECT_EQ(owned->connection->CountPacket(), 1u);
  EXPECT_FALSE(state->GetAllNetworkConnections(0).empty());
}

TEST(Connections, ProtocolNamesOfSocketRecords) {
  struct Case { uint32_t family, type, rport; std::string transport, network, app; };
  for (const Case& c : std::initializer_list<Case>{
           {2, 1, 22, "TCP", "IPv4", "ssh"},
           {10, 2, 53, "UDP", "IPv6", "domain"},
           {1, 1, 0, "TCP", "", ""},
           {2, 3, 22, "", "IPv4", ""},
       }) {
    SocketRecord r;
    r.family = c.family, r.type = c.type, r.raddr.port = c.rport;
    PsNetInfoAdapter a(r, "/etc/services");
    EXPECT_EQ(a.GetTransportProto(), c.transport) << c.family << "/" << c.type;
    EXPECT_EQ(a.GetNetworkProto(), c.network) << c.family << "/" << c.type;
    EXPECT_EQ(a.GetApplicationProto(), c.app) << c.family << "/" << c.type;
  }
}

TEST(Connections, AdaptersCarryAddressesWithMasks) {
  auto state = NewSystemState(pb::HASH_TYPE_256);
  bool loopback = false;
  for (const auto& iface : state->GetAllNetworkInterfaces()) {
    for (const auto& a : iface.addresses()) {
      if (a.address() == "127.0.0.1") loopback = a.has_mask() && a.mask() == "8";
    }
  }
  EXPECT_TRUE(loopback);
}

TEST(Connections, UnknownPortIsNotFound) {
  auto state = NewSystemState(pb::HASH_TYPE_256);
  SocketRecord r;
  r.family = 2, r.type = 1, r.laddr = {"127.0.0.1", 1};
  auto result = state->LookupOrAddConnection(PsNetInfoAdapter(r, "/etc/services"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Connection not found");
}

}  // namespace
}  // namespace travik::state
