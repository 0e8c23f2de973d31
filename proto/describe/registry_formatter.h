// registry_formatter.h — Windows registry value types by name ("REG_SZ"), and back.
#pragma once

#include "proto/describe/formatter.h"

namespace eventmodel::formatters {

// Format takes an int32 only; a number without a name gives the empty text.
// Parse gives 0 ("REG_NONE") for a text that is not a name; it never fails.
class WindowsRegistryDataTypeFormatter final : public Formatter {
 public:
  Result<std::string> Format(const Value& value) const override;
  Result<Value> Parse(std::string_view text) const override;
};

}  // namespace eventmodel::formatters
