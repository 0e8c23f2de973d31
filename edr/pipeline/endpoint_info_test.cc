#include "edr/pipeline/endpoint_info.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cctype>

#include "edr/core/log_capture_for_test.h"
#include "edr/pipeline/pipeline_test_env.h"

namespace travik {
namespace {

class FixedConnector final : public Connector {
 public:
  FixedConnector(std::string host, uint32_t port) : host_(std::move(host)), port_(port) {}
  std::string Address() const override { return host_; }
  uint32_t Port() const override { return port_; }

 private:
  std::string host_;
  uint32_t port_;
};

// A resolver that answers from a table, so no test depends on the host's DNS.
NativeResolvedOption::Resolver Answers(int rc, std::vector<std::string> addresses) {
  return [rc, addresses](const std::string&, std::vector<std::string>& out) {
    out = addresses;
    return rc;
  };
}

TEST(GrpcServiceAddress, TargetFromHostPortAndResolver) {
  using Options = std::vector<std::shared_ptr<const GrpcServiceAddressOption>>;
  const auto resolved = [](int rc, std::vector<std::string> addresses) {
    return std::make_shared<NativeResolvedOption>(Answers(rc, std::move(addresses)));
  };
  struct Case {
    std::string name, host;
    Options options;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"no options", "mgmt.example.com", {}, "mgmt.example.com:443"},
      {"IPv6 literal without options", "2001:db8::7", {}, "[2001:db8::7]:443"},
      {"resolves to IPv4 first", "mgmt.example.com", {resolved(0, {"192.0.2.10", "2001:db8::5"})},
       "192.0.2.10:443"},
      {"resolves to IPv6 first", "mgmt.example.com", {resolved(0, {"2001:db8::5", "192.0.2.10"})},
       "[2001:db8::5]:443"},
      {"no IPv4 or IPv6 answer keeps the name", "mgmt.example.com", {resolved(0, {})}, "mgmt.example.com:443"},
      {"failure keeps the name", "nowhere.invalid", {resolved(EAI_NONAME, {})}, "nowhere.invalid:443"},
      {"a failing option hands over to the next", "mgmt.example.com",
       {resolved(EAI_AGAIN, {}), resolved(0, {"198.51.100.1"})}, "198.51.100.1:443"},
      {"the first option that works ends the list", "mgmt.example.com",
       {resolved(0, {"198.51.100.1"}), resolved(0, {"198.51.100.2"})}, "198.51.100.1:443"},
      // The C library's resolver itself, on literals only: no lookup leaves the host.
      {"real resolver, IPv4 literal", "127.0.0.1", {std::make_shared<NativeResolvedOption>()}, "127.0.0.1:443"},
      {"real resolver, IPv6 loopback", "::1", {std::make_shared<NativeResolvedOption>()}, "[::1]:443"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GrpcServiceAddress(FixedConnector(c.host, 443), c.options), c.target) << c.name;
  }
}

TEST(GrpcServiceAddress, ResolverFailureIsLoggedInsideTheOptionLine) {
  log::ScopedLogCapture capture;
  const auto option = std::make_shared<NativeResolvedOption>(Answers(EAI_NONAME, {}));
  EXPECT_EQ(GrpcServiceAddress(FixedConnector("nowhere.invalid", 8443), {option}), "nowhere.invalid:8443");
  EXPECT_TRUE(capture.sink().Contains("Resolving nowhere.invalid with native DNS resolver"));
  EXPECT_TRUE(capture.sink().Contains(
      "Unable to apply &pkg.asNativeResolvedOption{} on address: getaddrinfo() error " + std::to_string(EAI_NONAME)));
}

bool IsUuidText(const std::string& s, bool upper) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c)) || (std::isalpha(static_cast<unsigned char>(c)) &&
                                                                 (upper ? !std::isupper(c) : !std::islower(c)))) {
      return false;
    }
  }
  return true;
}

TEST(RequestMeta, NewRequestIdSameSession) {
  testing::FixedEndpointInfo info;
  const auto a = RequestMeta(info);
  const auto b = RequestMeta(info);
  EXPECT_NE(a.request_id(), b.request_id());
  EXPECT_TRUE(IsUuidText(a.request_id(), /*upper=*/false)) << a.request_id();
  EXPECT_EQ(a.agent_info().session_id(), b.agent_info().session_id());
  EXPECT_TRUE(IsUuidText(a.agent_info().session_id(), /*upper=*/true)) << a.agent_info().session_id();
  EXPECT_EQ(a.agent_info().version(), "2.6.9.1118");
  EXPECT_EQ(a.agent_info().machine_id(), "machine-0001");
  EXPECT_EQ(a.agent_info().platform(), qor::xdr::api::PLATFORM_LINUX);
}

TEST(DefaultGrpcContext, EndsAfterItsTimeout) {
  const auto before = std::chrono::system_clock::now();
  auto ctx = DefaultGrpcContext("machine-0001", std::chrono::seconds(30));
  const auto after = std::chrono::system_clock::now();
  EXPECT_GE(ctx->deadline(), before + std::chrono::seconds(30));
  EXPECT_LE(ctx->deadline(), after + std::chrono::seconds(30));
}

}  // namespace
}  // namespace travik
