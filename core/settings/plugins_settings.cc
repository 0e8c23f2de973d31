#include "core/settings/plugins_settings.h"

#include <mutex>
#include <shared_mutex>

namespace zoral::settings {
namespace {

// An entry disables the plugin of that path and every path below it ("c" covers c and c::Y;
// "a::B" covers a::B only, not its siblings a::X).
bool covers(std::string_view entry, std::string_view name) {
  if (name.size() < entry.size() || name.substr(0, entry.size()) != entry) return false;
  return name.size() == entry.size() || name.substr(entry.size(), 2) == "::";
}

std::shared_mutex& disabled_lock() {
  static std::shared_mutex lock;
  return lock;
}

std::vector<std::string>& disabled_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

Result<void> read_value(const Value& v, RuntimeModuleCacheMode& out, std::string_view path) {
  static constexpr std::string_view kModes[] = {"local", "s3"};
  const std::string* text = v.get<std::string>();
  if (text == nullptr) return config_error(serde::text::invalid_type(v.describe(), serde::text::name_list(kModes)), path);
  if (*text == "local") {
    out = RuntimeModuleCacheMode::Local;
  } else if (*text == "s3") {
    out = RuntimeModuleCacheMode::S3;
  } else {
    return config_error(serde::text::unknown_variant(*text, kModes), path);
  }
  return {};
}

std::string dump_value(RuntimeModuleCacheMode v, int) { return v == RuntimeModuleCacheMode::S3 ? "S3" : "Local"; }

std::string AwsS3Settings::get_bucket_prefix() const {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  size_t first = bucket_dir.find_first_not_of(kBlank);
  if (first == std::string::npos) return "";
  size_t last = bucket_dir.find_last_not_of(kBlank);
  std::string trimmed = bucket_dir.substr(first, last - first + 1);
  if (trimmed.back() != '/') trimmed += '/';
  return trimmed;
}

void set_disabled_plugins(const std::vector<std::string>& names) {
  std::unique_lock lock(disabled_lock());
  auto& list = disabled_names();
  list.clear();
  for (const auto& name : names) list.emplace_back(name);
}

bool is_plugin_disabled(std::string_view name) {
  std::shared_lock lock(disabled_lock());
  for (const auto& entry : disabled_names()) {
    if (covers(entry, name)) return true;
  }
  return false;
}

}  // namespace zoral::settings
