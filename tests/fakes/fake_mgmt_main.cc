// fake-mgmt-server — the test management server as a program, so that the agent can be run on
// a host without a real one. It accepts every call, answers with defaults, and writes one line
// per received call: each uploaded event by name, acting process and target; each engine
// report as a one-line summary, the report itself in a file under --reports-dir.
//
//   fake-mgmt-server --address 127.0.0.1:7443 --cert server.pem --key server.key --client-ca ca.pem
//                    [--reports-dir DIR]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "qor/xdr/api/solvane_service.pb.h"
#include "tests/fakes/call_lines.h"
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

void Print(const fakes::RecordedCall& call, const std::filesystem::path& reports_dir) {
  using namespace qor::xdr;
  if (auto* ev = dynamic_cast<const api::UploadEventsRequest*>(call.request.get())) {
    for (const auto& e : ev->events()) std::cout << Now() << " event " << fakes::EventLine(e) << "\n";
  } else if (auto* rep = dynamic_cast<const api::UploadZoralReportRequest*>(call.request.get())) {
    const std::filesystem::path saved = fakes::SaveReport(reports_dir, rep->report());
    std::cout << Now() << " detection report from " << call.machine_id << ": " << fakes::ReportSummary(rep->report())
              << "; " << (saved.empty() ? "could not be saved in " + reports_dir.string() : "in " + saved.string())
              << "\n";
  } else {
    std::cout << Now() << " " << call.method << "\n";
  }
  std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
  fakes::FakeServerOptions o;
  std::filesystem::path reports_dir = "received-reports";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--address") o.address = value;
    else if (key == "--reports-dir") reports_dir = value;
    else if (key == "--cert") o.server_cert_pem = ReadFile(value);
    else if (key == "--key") o.server_key_pem = ReadFile(value);
    else if (key == "--client-ca") o.client_ca_pem = ReadFile(value);
    else {
      std::cerr << "unknown option " << key << "\n";
      return 2;
    }
  }
  if (o.server_cert_pem.empty() || o.server_key_pem.empty() || o.client_ca_pem.empty()) {
    std::cerr << "usage: fake-mgmt-server --address HOST:PORT --cert PEM --key PEM --client-ca PEM [--reports-dir DIR]\n";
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
    for (const auto& call : server->TakeCalls()) Print(call, reports_dir);
  }
  server->Shutdown();
  return 0;
}
