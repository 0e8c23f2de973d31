#include "edr/core/config_file.h"

#include "edr/core/base64.h"
#include "edr/core/code_sign.h"
#include "edr/core/file_util.h"

namespace travik {

std::string_view UnverifiedConfig::BuildCodeSignCertView() { return BuildCodeSignCert(); }

Result<UnverifiedConfig> NewUnverifiedConfigFromBytes(std::string raw) {
  auto config = DecodeConfig(raw);
  if (!config) return config.error();
  return UnverifiedConfig{std::move(*config), std::move(raw)};
}

Result<UnverifiedConfig> NewUnverifiedConfig(const std::filesystem::path& path) {
  auto raw = ReadFile(path);
  if (!raw) return raw.error();
  return NewUnverifiedConfigFromBytes(std::move(*raw));
}

Result<Config> UnverifiedConfig::VerifyWithSignature(std::string_view signature_base64,
                                                     std::string_view code_sign_cert) const {
  auto signature = DecodeBase64(signature_base64);
  if (!signature) return signature.error().Wrap("invalid config signature");
  if (config.SignCert.empty()) return Error("config has no sign certificate (SignCert)");
  if (auto issued = VerifyIssuedBy(config.SignCert, code_sign_cert); !issued) return issued.error();
  if (auto verified = VerifyData(config.SignCert, *signature, raw); !verified) {
    return verified.error().Wrap("config signature does not match");
  }
  return config;
}

Result<Config> UnverifiedConfig::VerifyWithSignatureFile(const std::filesystem::path& sign_path,
                                                         std::string_view code_sign_cert) const {
  auto text = ReadFile(sign_path);
  if (!text) return text.error();
  return VerifyWithSignature(*text, code_sign_cert);
}

Result<Config> LoadVerifiedConfig(const std::filesystem::path& config_path, const std::filesystem::path& sign_path,
                                  std::string_view code_sign_cert) {
  auto unverified = NewUnverifiedConfig(config_path);
  if (!unverified) return unverified.error();
  return unverified->VerifyWithSignatureFile(sign_path, code_sign_cert);
}

Result<void> ConfigStore::Load(const std::filesystem::path& config_path, const std::filesystem::path& sign_path,
                               std::string_view code_sign_cert) {
  auto config = LoadVerifiedConfig(config_path, sign_path, code_sign_cert);
  if (!config) return config.error();
  Replace(std::make_shared<const Config>(std::move(*config)));
  return Ok();
}

}  // namespace travik
