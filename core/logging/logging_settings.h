// logging_settings.h — the `logging` section of the engine settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/record.h"

namespace zoral::logging {

struct LoggingSettings {
  static constexpr std::string_view kRecordName = "LoggingSettings";

  std::string log_path;  // empty: no log files
  uint8_t log_verbose = 0;
  uint8_t json_verbose = 0;
  std::optional<bool> log_rotation_enable;
  std::optional<uint64_t> rotation_max_size_bytes;
  std::optional<uint64_t> rotation_max_files_count;

  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("log_path", s.log_path);
    v("log_verbose", s.log_verbose);
    v("json_verbose", s.json_verbose);
    v("log_rotation_enable", s.log_rotation_enable);
    v("rotation_max_size_bytes", s.rotation_max_size_bytes);
    v("rotation_max_files_count", s.rotation_max_files_count);
  }
};

}  // namespace zoral::logging
