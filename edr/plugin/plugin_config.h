// plugin_config.h — one plugin's configuration file ("<type>_config.yml") and
// the plugins' shared environment file, read from YAML into value trees.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "edr/core/error.h"

namespace travik::plugin {

struct PluginMeta {
  std::string load;      // "builtin"; "link" is refused
  std::string type;      // "simple", "provider", "processor", "processor_provider"
  std::string on_panic;  // "restart" restarts after a panic; anything else removes
  bool is_bpf = false;
  bool ShouldRestart() const { return on_panic == "restart"; }
};

struct PluginConfig {
  std::string name;
  int name_line = 0;  // where `name` is written, for messages; 0 when it is not
  std::string path;
  std::optional<PluginMeta> meta;  // a file without it is refused
  nlohmann::json config = nlohmann::json::object();
  nlohmann::json status;
};

// The line (from 1) of each node of a document by its path: "" for the root,
// "/plugin/name", "/config/ports/0".
using YamlLines = std::map<std::string, int>;

// One YAML document as a value tree (plain scalars become booleans, numbers
// or null where they read as such); `lines`, when given, gets where each node is.
Result<nlohmann::json> ParseYaml(std::string_view text, YamlLines* lines = nullptr);
Result<PluginConfig> ParsePluginConfig(std::string_view text);

// The whole file: a plugin's configuration file or the environment file.
Result<std::string> ReadPluginFile(const std::filesystem::path& path);

// Writes `value` as the `config` section of the file at `path`, keeping its
// other top-level sections. The file must exist and hold a mapping.
Result<void> SavePluginConfigSection(const std::filesystem::path& path, const nlohmann::json& value);

}  // namespace travik::plugin
