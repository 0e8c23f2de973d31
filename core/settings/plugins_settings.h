// plugins_settings.h — the engine core's settings records: the `plugins` section, the S3 sources
// of run-time rule packages, and the Suricata and user-rule sections of the engine section.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/record.h"

namespace zoral::settings {

enum class RuntimeModuleCacheMode : uint8_t { Local, S3 };

Result<void> read_value(const Value& v, RuntimeModuleCacheMode& out, std::string_view path);
std::string dump_value(RuntimeModuleCacheMode v, int indent);

struct AwsS3Settings {
  static constexpr std::string_view kRecordName = "AwsS3Settings";

  std::string access_key_id;
  std::string secret_access_key;
  std::optional<std::string> region;
  std::string endpoint_url;
  std::string bucket_name;
  std::string bucket_dir;
  std::optional<uint64_t> sync_interval_seconds;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("access_key_id", s.access_key_id);
    v("secret_access_key", s.secret_access_key, kSecret);
    v("region", s.region);
    v("endpoint_url", s.endpoint_url);
    v("bucket_name", s.bucket_name);
    v("bucket_dir", s.bucket_dir);
    v("sync_interval_seconds", s.sync_interval_seconds);
  }

  // `bucket_dir` trimmed; empty stays empty, otherwise it ends with "/".
  std::string get_bucket_prefix() const;
};

struct PluginsSettings {
  static constexpr std::string_view kRecordName = "PluginsSettings";
  using PluginTable = std::map<std::string, Value>;

  std::optional<PluginTable> helpers;
  std::optional<PluginTable> monitors;
  std::optional<PluginTable> reporting;
  std::optional<PluginTable> scoring;
  std::optional<PluginTable> signatures;
  std::optional<std::vector<std::string>> disabled_plugins;
  std::optional<uint64_t> signature_size_upper_bound;
  std::optional<std::map<std::string, uint64_t>> per_signature_upper_bound;
  RuntimeModuleCacheMode dynsigma_cache_mode = RuntimeModuleCacheMode::Local;
  std::optional<std::string> dynsigma_local_cache_dir;
  std::optional<AwsS3Settings> dynsigma_s3_config;
  bool dynsigma_skip_reload = false;
  RuntimeModuleCacheMode mark_filters_cache_mode = RuntimeModuleCacheMode::Local;
  std::optional<std::string> mark_filters_local_cache_dir;
  std::optional<AwsS3Settings> mark_filters_s3_config;
  bool mark_filters_skip_reload = false;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("helpers", s.helpers);
    v("monitors", s.monitors);
    v("reporting", s.reporting);
    v("scoring", s.scoring);
    v("signatures", s.signatures);
    v("disabled_plugins", s.disabled_plugins);
    v("signature_size_upper_bound", s.signature_size_upper_bound);
    v("per_signature_upper_bound", s.per_signature_upper_bound);
    v("dynsigma_cache_mode", s.dynsigma_cache_mode, kDefaulted);
    v("dynsigma_local_cache_dir", s.dynsigma_local_cache_dir);
    v("dynsigma_s3_config", s.dynsigma_s3_config);
    v("dynsigma_skip_reload", s.dynsigma_skip_reload, kDefaulted);
    v("mark_filters_cache_mode", s.mark_filters_cache_mode, kDefaulted);
    v("mark_filters_local_cache_dir", s.mark_filters_local_cache_dir);
    v("mark_filters_s3_config", s.mark_filters_s3_config);
    v("mark_filters_skip_reload", s.mark_filters_skip_reload, kDefaulted);
  }
};

struct SuricataSettings {
  static constexpr std::string_view kRecordName = "SuricataSettings";

  std::optional<bool> enabled;
  std::optional<std::string> suricata_rules_path;
  std::optional<std::string> suricata_vars_yml_path;
  std::optional<std::string> fallback_vars_yml_path;
  std::optional<uint64_t> reload_interval;
  std::optional<bool> pcre_enabled;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("enabled", s.enabled);
    v("suricata_rules_path", s.suricata_rules_path);
    v("suricata_vars_yml_path", s.suricata_vars_yml_path);
    v("fallback_vars_yml_path", s.fallback_vars_yml_path);
    v("reload_interval", s.reload_interval);
    v("pcre_enabled", s.pcre_enabled);
  }
};

struct UserRulesSettings {
  static constexpr std::string_view kRecordName = "UserRulesSettings";

  std::optional<bool> enabled;
  std::optional<std::string> filters_path;
  std::optional<std::string> signature_path;
  std::optional<uint64_t> reload_interval;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("enabled", s.enabled);
    v("filters_path", s.filters_path);
    v("signature_path", s.signature_path);
    v("reload_interval", s.reload_interval);
  }
};

inline constexpr std::string_view kDefaultDynsigmaCacheDir = "/opt/orvo/zoral/dynsigma_cache";
inline constexpr std::string_view kDefaultMarkFiltersCacheDir = "/opt/orvo/zoral/mark_filters_cache";

// The process-wide list of plugins and signatures the loader must not create. An entry disables
// the name it holds and every "::" path below it, compared exactly.
void set_disabled_plugins(const std::vector<std::string>& names);
bool is_plugin_disabled(std::string_view name);

}  // namespace zoral::settings
