#include "edr/core/config_file.h"

#include <tuple>

#include "edr/core/base64.h"
#include "edr/core/code_sign.h"
#include "edr/core/file_util.h"
#include "edr/core/log.h"
#include "edr/core/pending_update.h"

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

Result<Config> LoadVerifiedConfigOrBackup(const std::filesystem::path& config_path,
                                          const std::filesystem::path& sign_path, std::string_view code_sign_cert) {
  auto config = LoadVerifiedConfig(config_path, sign_path, code_sign_cert);
  if (config) return config;
  // An apply replaces the two files one after the other; cut short between
  // them, it leaves a pair that does not verify, and the pair before it in
  // the backups (".bkp") the apply made.
  PendingFileUpdate c, s;
  c.DestPath = config_path;
  s.DestPath = sign_path;
  const std::filesystem::path config_bkp = c.BackupPathFor(), sign_bkp = s.BackupPathFor();
  const std::pair<std::filesystem::path, std::filesystem::path> pairs[] = {
      {config_bkp, sign_path}, {config_path, sign_bkp}, {config_bkp, sign_bkp}};
  for (const auto& [config_file, sign_file] : pairs) {
    auto text = ReadFile(config_file);
    auto sign = ReadFile(sign_file);
    if (!text || !sign) continue;
    auto unverified = NewUnverifiedConfigFromBytes(*text);
    if (!unverified) continue;
    auto verified = unverified->VerifyWithSignature(*sign, code_sign_cert);
    if (!verified) continue;
    log::Warn("Configuration {} does not verify ({}); using {} and {} from before the last apply",
              config_path.string(), config.error().message(), config_file.string(), sign_file.string());
    // The pair goes back in place, so that the files agree again.
    for (const auto& [from, to, bytes] : {std::tuple{config_file, config_path, &*text},
                                          std::tuple{sign_file, sign_path, &*sign}}) {
      if (from == to) continue;
      auto owner = OwnershipOf(to);
      if (!owner) return owner.error();
      if (auto put = ReplaceFile(to, *bytes, *owner); !put) return put.error().Wrap("unable to restore " + to.string());
    }
    return verified;
  }
  return config.error();
}

Result<void> ConfigStore::Load(const std::filesystem::path& config_path, const std::filesystem::path& sign_path,
                               std::string_view code_sign_cert) {
  auto config = LoadVerifiedConfigOrBackup(config_path, sign_path, code_sign_cert);
  if (!config) return config.error();
  Replace(std::make_shared<const Config>(std::move(*config)));
  return Ok();
}

}  // namespace travik
