// test_ca.h — certificates made at test time with the openssl command line:
// a CA, certificates it issues, and detached signatures of files.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

struct TestCert {
  std::filesystem::path cert_pem;
  std::filesystem::path key_pem;
  // DER of the certificate in base64 on one line (PEM without its frame).
  std::string BareCert() const;
  // The RSA private key in PKCS#1 DER, base64 on one line.
  std::string BareRsaKey() const;
};

class TestCa {
 public:
  enum class KeyType { kRsa, kEc };
  // Makes a self-signed CA in `dir`; aborts the test on failure.
  TestCa(std::filesystem::path dir, const std::string& name = "Test Code Signing CA");

  const TestCert& ca() const { return ca_; }
  // A certificate for `common_name` issued by this CA; `extensions` are openssl
  // extension lines ("keyUsage = digitalSignature"), none when empty.
  TestCert Issue(const std::string& file_stem, const std::string& common_name, KeyType type = KeyType::kRsa,
                 const std::string& extensions = "") const;

 private:
  std::filesystem::path dir_;
  TestCert ca_;
};

// base64 (in 64-character lines) of the RSA PKCS#1 v1.5 SHA-256 signature of a file.
std::string SignFile(const TestCert& signer, const std::filesystem::path& file);

}  // namespace test_support
