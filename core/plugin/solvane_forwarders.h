// solvane_forwarders.h — how signatures that judge files by the file-verdict service's verdicts
// read and write the host's verdict cache, without knowing the host's platform or where the
// cache sits in its context. A file is found by its path, with surrounding double quotes
// trimmed and compared without regard to case, and by its exact hash.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/plugin/plugin_host.h"

namespace zoral::plugins {

// Every file still waiting for a verdict; with a time, the expired ones are logged and removed first.
std::vector<types::SolvaneFile> solvane_get_all_files(PluginHost& host, std::optional<SystemTime> now);

// The waiting entry of the file (with its validity), if any; with a time, expired files are
// logged and removed first.
std::optional<types::Expirable<types::SolvaneFile>> solvane_get_file(PluginHost& host, std::string_view path,
                                                                     std::string_view hash,
                                                                     std::optional<SystemTime> now);

// The verdict received for the file, if any.
std::optional<types::SolvaneFileVerdictReport> solvane_get_file_verdict(const PluginHost& host, std::string_view path,
                                                                        std::string_view hash);

// Stores a verdict for the file; an earlier verdict for the same file is replaced. It stays until
// the end of the batch hands the verdicts over.
void solvane_set_file_verdict(PluginHost& host, std::string_view path, std::string_view hash,
                              types::SolvaneFileVerdict verdict);

}  // namespace zoral::plugins
