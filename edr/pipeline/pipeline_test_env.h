// pipeline_test_env.h — a test CA, a fake management server on loopback with
// TLS and client certificates, and an agent context configured to reach it.
#pragma once

#include <memory>
#include <string>

#include "edr/core/config.h"
#include "edr/core/core_context.h"
#include "edr/pipeline/endpoint_info.h"
#include "edr/pipeline/management_clients.h"
#include "tests/fakes/fake_mgmt_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace travik::testing {

class FixedEndpointInfo final : public EndpointInfo {
 public:
  std::string GetCodeSignCert() const override { return ""; }
  std::string GetMachineId() const override { return "machine-0001"; }
  RunModeFlags GetRunFlags() const override { return {}; }
  int64_t GetSignatureLength() const override { return 0; }
  std::string GetVersion() const override { return "2.6.9.1118"; }
  void SetNetworkIsolation(bool) override {}
};

class PipelineEnv {
 public:
  inline static const std::string kServerName = "mgmt.test";

  PipelineEnv() : ca_(MadeDir(tmp_.path() / "ca"), "Test Management CA") {
    server_ = ca_.Issue("server", kServerName);
    client_ = ca_.Issue("client", "agent-0001");
    StartServer("127.0.0.1:0");
  }

  // Starts (again) on `address`; the port stays the one first picked.
  void StartServer(const std::string& address, bool tls = true) {
    fakes::FakeServerOptions o;
    o.address = address;
    o.tls = tls;
    o.server_cert_pem = test_support::ReadAll(server_.cert_pem);
    o.server_key_pem = test_support::ReadAll(server_.key_pem);
    o.client_ca_pem = test_support::ReadAll(ca_.ca().cert_pem);
    server.reset();
    server = fakes::FakeManagementServer::Start(o);
    if (server && port == 0) port = server->Port();
  }
  void RestartServer() { StartServer("127.0.0.1:" + std::to_string(port)); }

  // A context whose configuration points at the fake server.
  std::unique_ptr<Context> MakeContext(bool with_client_cert = true) const {
    auto ctx = std::make_unique<Context>();
    auto config = std::make_shared<Config>();
    config->ServerHost = "127.0.0.1";
    config->ServerPort = port;
    config->HttpHost = kServerName;
    config->Tls = true;
    if (with_client_cert) {
      config->TlsClientCert = client_.BareCert();
      config->TlsClientKey = client_.BareRsaKey();
    } else {
      // A certificate the server's CA never issued.
      config->TlsClientCert = stranger_.BareCert();
      config->TlsClientKey = stranger_.BareRsaKey();
    }
    ctx->Config.Replace(config);
    ctx->Runtime.WorkingDir = (tmp_.path() / "work").string();
    return ctx;
  }

  ConnectOptions Options() const {
    ConnectOptions o;
    o.RootCertsPem = test_support::ReadAll(ca_.ca().cert_pem);
    return o;
  }

  void MakeStranger() {
    other_ca_ = std::make_unique<test_support::TestCa>(MadeDir(tmp_.path() / "other"), "Other CA");
    stranger_ = other_ca_->Issue("stranger", "agent-0001");
  }

  const std::filesystem::path& dir() const { return tmp_.path(); }

  std::unique_ptr<fakes::FakeManagementServer> server;
  int port = 0;
  std::shared_ptr<FixedEndpointInfo> info = std::make_shared<FixedEndpointInfo>();

 private:
  static std::filesystem::path MadeDir(const std::filesystem::path& p) {
    std::filesystem::create_directories(p);
    return p;
  }
  test_support::TempDir tmp_;
  test_support::TestCa ca_;
  std::unique_ptr<test_support::TestCa> other_ca_;
  test_support::TestCert server_, client_, stranger_;
};

}  // namespace travik::testing
