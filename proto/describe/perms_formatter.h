// perms_formatter.h — a file mode in the letters of a directory listing
// ("-rw-r--r--"), and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "proto/describe/formatter.h"

namespace eventmodel::formatters {

// Empty for 0. Bits 31..19 show as the letters of "dalTLDpSugct?" (one "-"
// when none is set), then bits 8..0 as "rwxrwxrwx"; file type and set-id bits
// are not shown.
std::string PermsText(int32_t mode);

// Reads a 10-byte text (file-type letter first) or a 9-byte one; any other
// length gives 0. "s"/"S" in the owner or group execute place and "t"/"T" in
// the others place read as the set-id and sticky bits, as a listing writes them.
int32_t PermsValue(std::string_view text);

// Format takes an int32 only; Parse never fails.
class PermsFormatter final : public Formatter {
 public:
  Result<std::string> Format(const Value& value) const override;
  Result<Value> Parse(std::string_view text) const override;
};

}  // namespace eventmodel::formatters
