// linux_formatters.h — Linux open, memory-protection and mapping flags, and
// file permissions, as text and back.
#pragma once

#include "proto/describe/flags_formatter.h"
#include "proto/describe/perms_formatter.h"

namespace eventmodel::linux_formatters {

using formatters::FlagTable;

// Open flags take the values of the architecture the agent runs on: the kernel
// reports them in its own encoding (O_DIRECTORY is 0x10000 on x86-64, 0x4000
// on arm64).
extern const FlagTable kOpenFlags;
extern const FlagTable kProtFlags;
extern const FlagTable kMapFlags;

class OpenFlagsFormatter final : public Formatter {
 public:
  Result<std::string> Format(const Value& value) const override;
  Result<Value> Parse(std::string_view text) const override;
};

class ProtFlagsFormatter final : public Formatter {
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

}  // namespace eventmodel::linux_formatters
