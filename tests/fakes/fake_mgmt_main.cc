// fake-mgmt-server — the test management server as a program, so that the agent can be run on
// a host without a real one. It accepts every call, answers with defaults, and writes one line
// per received call: uploaded events by type and process, engine reports in full.
//
//   fake-mgmt-server --address 127.0.0.1:7443 --cert server.pem --key server.key --client-ca ca.pem
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "qor/xdr/api/solvane_service.pb.h"
#include "tests/fakes/fake_mgmt_server.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Now() {
  char buf[32];
  std::time_t t = std::time(nullptr);
  std::strftime(buf, sizeof buf, "%H:%M:%S", std::localtime(&t));
  return buf;
}

void Print(const fakes::RecordedCall& call) {
  using namespace qor::xdr;
  if (auto* ev = dynamic_cast<const api::UploadEventsRequest*>(call.request.get())) {
    for (const auto& e : ev->events()) {
      std::string image = e.process().has_image() ? e.process().image().file().path() : std::string();
      std::cout << Now() << " event " << e.event_type() << " pid " << e.process().process_id() << " " << image
                << "\n";
    }
  } else if (auto* rep = dynamic_cast<const api::UploadZoralReportRequest*>(call.request.get())) {
    std::cout << Now() << " detection report from " << call.machine_id << ": " << rep->report() << "\n";
  } else {
    std::cout << Now() << " " << call.method << "\n";
  }
  std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
  fakes::FakeServerOptions o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--address") o.address = value;
    else if (key == "--cert") o.server_cert_pem = ReadFile(value);
    else if (key == "--key") o.server_key_pem = ReadFile(value);
    else if (key == "--client-ca") o.client_ca_pem = ReadFile(value);
    else {
      std::cerr << "unknown option " << key << "\n";
      return 2;
    }
  }
  if (o.server_cert_pem.empty() || o.server_key_pem.empty() || o.client_ca_pem.empty()) {
    std::cerr << "usage: fake-mgmt-server --address HOST:PORT --cert PEM --key PEM --client-ca PEM\n";
    return 2;
  }
  auto server = fakes::FakeManagementServer::Start(o);
  if (!server) {
    std::cerr << "cannot listen on " << o.address << "\n";
    return 1;
  }
  std::cout << "fake management server listening on " << server->Target() << std::endl;
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto& call : server->TakeCalls()) Print(call);
  }
  server->Shutdown();
  return 0;
}
