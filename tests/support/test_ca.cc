#include "tests/support/test_ca.h"


#include <fstream>
#include <stdexcept>

#include "tests/support/run_command.h"

namespace test_support {
namespace {

void Run(const std::vector<std::string>& argv) {
  CommandResult r = RunCommand(argv);
  if (r.exit_code != 0) {
    std::string cmd;
    for (const auto& a : argv) cmd += a + " ";
    throw std::runtime_error("command failed: " + cmd + "\n" + r.output);
  }
}

std::string PemBody(const std::filesystem::path& pem) {
  std::ifstream in(pem);
  std::string line, body;
  while (std::getline(in, line)) {
    if (line.rfind("-----", 0) == 0) continue;
    body += line;
  }
  return body;
}

}  // namespace

std::string TestCert::BareCert() const { return PemBody(cert_pem); }

std::string TestCert::BareRsaKey() const {
  auto out = key_pem;
  out += ".pkcs1";
  Run({"openssl", "rsa", "-in", key_pem.string(), "-traditional", "-out", out.string()});
  return PemBody(out);
}

TestCa::TestCa(std::filesystem::path dir, const std::string& name) : dir_(std::move(dir)) {
  ca_.cert_pem = dir_ / "ca.pem";
  ca_.key_pem = dir_ / "ca.key";
  Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name, "-keyout",
       ca_.key_pem.string(), "-out", ca_.cert_pem.string()});
}

TestCert TestCa::Issue(const std::string& file_stem, const std::string& common_name, KeyType type,
                       const std::string& extensions) const {
  TestCert cert;
  cert.cert_pem = dir_ / (file_stem + ".pem");
  cert.key_pem = dir_ / (file_stem + ".key");
  const auto csr = dir_ / (file_stem + ".csr");
  std::vector<std::string> req = {"openssl", "req", "-new", "-nodes", "-subj", "/CN=" + common_name, "-keyout",
                                  cert.key_pem.string(), "-out", csr.string()};
  if (type == KeyType::kRsa) {
    req.insert(req.begin() + 3, {"-newkey", "rsa:2048"});
  } else {
    req.insert(req.begin() + 3, {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"});
  }
  Run(req);
  std::vector<std::string> sign = {"openssl", "x509", "-req", "-in", csr.string(), "-CA", ca_.cert_pem.string(),
                                   "-CAkey", ca_.key_pem.string(), "-CAcreateserial", "-days", "2", "-out",
                                   cert.cert_pem.string()};
  if (!extensions.empty()) {
    const auto ext = dir_ / (file_stem + ".ext");
    std::ofstream(ext) << extensions << "\n";
    sign.insert(sign.end(), {"-extfile", ext.string()});
  }
  Run(sign);
  return cert;
}

std::string SignFile(const TestCert& signer, const std::filesystem::path& file) {
  auto sig = file;
  sig += ".rawsig";
  Run({"openssl", "dgst", "-sha256", "-sign", signer.key_pem.string(), "-out", sig.string(), file.string()});
  CommandResult b64 = RunCommand({"openssl", "base64", "-in", sig.string()});
  if (b64.exit_code != 0) throw std::runtime_error("openssl base64 failed: " + b64.output);
  std::filesystem::remove(sig);
  return b64.output;
}

}  // namespace test_support
