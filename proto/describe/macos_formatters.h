// macos_formatters.h — macOS open and mapping flags, and file permissions, as
// text and back.
#pragma once

#include "proto/describe/flags_formatter.h"
#include "proto/describe/perms_formatter.h"

namespace eventmodel::macos_formatters {

using formatters::FlagTable;

extern const FlagTable kOpenFlags;
extern const FlagTable kMapFlags;

class OpenFlagsFormatter final : public Formatter {
 public:
  Result<std::string> Format(const Value& value) const override;
  Result<Value> Parse(std::string_view text) const override;
};

// Takes and gives int64.
class MapFlagsFormatter final : public Formatter {
 public:
  Result<std::string> Format(const Value& value) const override;
  Result<Value> Parse(std::string_view text) const override;
};

using PermsFormatter = formatters::PermsFormatter;

}  // namespace eventmodel::macos_formatters
