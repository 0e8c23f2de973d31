// apply_config.cc — verify, then replace the signature and the configuration.
#include "edr/service/apply_config.h"

#include <unistd.h>

#include "edr/core/config_file.h"
#include "edr/core/file_util.h"
#include "edr/core/log.h"
#include "edr/core/pending_update.h"

namespace travik {
namespace {

Error AtStep(ApplyStep step, const Error& err) { return Error::WithDetail(err.message(), step, &err); }

std::filesystem::path DirOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Stages `contents` beside `dest` and commits it, keeping a backup; the staged
// copy is removed whatever happens.
Result<PendingFileUpdate> PutInPlace(const std::filesystem::path& dest, std::string_view contents) {
  auto update = createPendingFileUpdate(DirOf(dest), dest, contents);
  if (!update) return update.error();
  auto committed = update->Commit();
  (void)update->Cleanup();
  if (!committed) return committed.error();
  return update;
}

}  // namespace

Result<Config> ApplyConfigFiles(const std::filesystem::path& config_path, const std::filesystem::path& signature_path,
                                const ConfigDestinations& dest, std::string_view code_sign_cert) {
  // The bytes verified are the bytes written: the given files are read once.
  auto unverified = NewUnverifiedConfig(config_path);
  if (!unverified) return AtStep(ApplyStep::kVerify, unverified.error());
  auto signature = ReadFile(signature_path);
  if (!signature) return AtStep(ApplyStep::kVerify, signature.error());
  auto config = unverified->VerifyWithSignature(*signature, code_sign_cert);
  if (!config) return AtStep(ApplyStep::kVerify, config.error());

  const bool hadSignature = std::filesystem::exists(dest.signature);
  auto sign = PutInPlace(dest.signature, *signature);
  if (!sign) return AtStep(ApplyStep::kSignatureFile, sign.error());
  if (auto conf = PutInPlace(dest.config, unverified->raw); !conf) {
    if (hadSignature) {
      if (auto restored = sign->restoreBackup(); !restored) {
        log::Err("Unable to restore backup: {}", restored.error().message());
      }
    } else {
      // There was no signature before: leave none rather than one that
      // matches no configuration on disk.
      ::unlink(dest.signature.c_str());
    }
    return AtStep(ApplyStep::kConfigFile, conf.error());
  }
  return config;
}

}  // namespace travik
