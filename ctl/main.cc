// travikctl: the administrator's command-line tool.
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "ctl/command_tree.h"
#include "ctl/common/output.h"
#include "ctl/proto/ctl_client.h"
#include "edr/core/code_sign.h"
#include "edr/core/log.h"

namespace {

#ifdef TRAVIK_TEST_BUILD
// Test builds only: the agent's files under a directory and a trust anchor
// from the environment, so tests run the tool against a real agent in a
// temporary directory. Release builds have none of this.
void ApplyTestEnvironment(travik::ctl::CtlEnv& env) {
  if (const char* root = std::getenv("TRAVIKCTL_TEST_ROOT")) env.paths = travik::ctl::RerootedAgentPaths(env.paths, root);
  if (const char* anchor = std::getenv("TRAVIK_TEST_CODE_SIGN_CERT")) {
    std::ifstream in(anchor);
    std::string line;
    env.code_sign_cert.clear();
    while (std::getline(in, line)) {
      if (line.rfind("-----", 0) != 0) env.code_sign_cert += line;
    }
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace travik;
  ctl::InstallOutput();
  ctl::CtlEnv env;
  env.paths = DefaultHostPaths();
  env.code_sign_cert = BuildCodeSignCert();
#ifdef TRAVIK_TEST_BUILD
  ApplyTestEnvironment(env);
#endif
  // One budget for every request of the run that uses it.
  env.request_deadline = ctl::Clock::now() + std::chrono::seconds(5);
  auto client = ctl::GetCtlServiceClient(env.paths.control_socket);
  if (!client) log::Fatal("Failed to connect: {}", client.error().message());
  env.client = client->get();
  const int status = ctl::RunCommandLine(env, argc, argv);
  log::Flush();
  // The client's background threads are not waited for.
  std::_Exit(status);
}
