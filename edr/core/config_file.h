// config_file.h — reading the configuration file and accepting it only after
// its detached signature verifies; the verified configuration in force.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "edr/core/config.h"
#include "edr/core/error.h"

namespace travik {

// A decoded configuration that is not yet to be trusted, with the exact bytes
// it came from.
struct UnverifiedConfig {
  Config config;
  std::string raw;

  // The signature file holds base64 of an RSA PKCS#1 v1.5 signature over the
  // SHA-256 of `raw`, made with the key of `SignCert`; `SignCert` must be the
  // code-signing certificate or be issued by it.
  Result<Config> VerifyWithSignatureFile(const std::filesystem::path& sign_path,
                                         std::string_view code_sign_cert = BuildCodeSignCertView()) const;
  // The same with the signature file's contents already in hand.
  Result<Config> VerifyWithSignature(std::string_view signature_base64,
                                     std::string_view code_sign_cert = BuildCodeSignCertView()) const;

  static std::string_view BuildCodeSignCertView();
};

Result<UnverifiedConfig> NewUnverifiedConfig(const std::filesystem::path& path);
// The same over bytes in hand (a configuration downloaded or handed over).
Result<UnverifiedConfig> NewUnverifiedConfigFromBytes(std::string raw);

// Reads and verifies a configuration and its signature file.
Result<Config> LoadVerifiedConfig(const std::filesystem::path& config_path, const std::filesystem::path& sign_path,
                                  std::string_view code_sign_cert = UnverifiedConfig::BuildCodeSignCertView());

// The same; when the pair does not verify but a pair made of it and the
// backups an apply keeps (".bkp") does, that pair is put back in place and
// used: an apply cut short between its two files leaves such a pair.
Result<Config> LoadVerifiedConfigOrBackup(const std::filesystem::path& config_path,
                                          const std::filesystem::path& sign_path,
                                          std::string_view code_sign_cert = UnverifiedConfig::BuildCodeSignCertView());

// The verified configuration in force, published as an immutable snapshot:
// readers never block a reload, and a refused file leaves the previous one.
class ConfigStore {
 public:
  ConfigStore() : current_(std::make_shared<const Config>()) {}
  std::shared_ptr<const Config> Current() const { return current_.load(); }
  void Replace(std::shared_ptr<const Config> config) { current_.store(std::move(config)); }
  // Loads and verifies, falling back to the backups as above; on any failure
  // the configuration in force stays.
  Result<void> Load(const std::filesystem::path& config_path, const std::filesystem::path& sign_path,
                    std::string_view code_sign_cert = UnverifiedConfig::BuildCodeSignCertView());

 private:
  std::atomic<std::shared_ptr<const Config>> current_;
};

}  // namespace travik
