// formatter.h — a field formatter turns one field's raw value into the text of
// its human form and such a text back into a value. Formatters hold no state;
// their name tables are built once and only read, so any thread may call them.
#pragma once

#include <string>
#include <string_view>

#include "proto/describe/result.h"
#include "proto/describe/value.h"

namespace eventmodel {

class Formatter {
 public:
  virtual ~Formatter() = default;
  // The text of a value; fails when the value is not of a kind it formats.
  virtual Result<std::string> Format(const Value& value) const = 0;
  // A value read from text; std::monostate when the text stands for no value.
  virtual Result<Value> Parse(std::string_view text) const = 0;
};

// The formatter a field's `formatter` option names ("formatters:HexFormatter[int64]",
// "linux_formatters:OpenFlagsFormatter[int32]"), or null for an unknown name.
const Formatter* FindFormatter(std::string_view option);

}  // namespace eventmodel
