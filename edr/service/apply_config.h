// apply_config.h — putting a signed configuration and its signature in place
// of the agent's own files, only after the signature verifies.
#pragma once

#include <filesystem>
#include <string_view>

#include "edr/core/config.h"
#include "edr/core/error.h"

namespace travik {

// Where the agent reads its configuration and signature at start.
struct ConfigDestinations {
  std::filesystem::path config;
  std::filesystem::path signature;
};

// The step an apply failed at; carried by the error (Error::As<ApplyStep>).
enum class ApplyStep { kVerify, kSignatureFile, kConfigFile };

// Reads and verifies the given configuration against the given signature,
// then replaces the signature file and the configuration file with exactly
// the bytes that were verified (each written beside its destination and
// renamed over it, the old file kept as "<path>.bkp"). When the configuration
// cannot be put in place, the old signature is put back so that it matches
// the old configuration again. Returns the verified configuration.
Result<Config> ApplyConfigFiles(const std::filesystem::path& config_path, const std::filesystem::path& signature_path,
                                const ConfigDestinations& dest, std::string_view code_sign_cert);

}  // namespace travik
