#include "proto/describe/macos_formatters.h"

namespace eventmodel::macos_formatters {
namespace {

using formatters::FlagName;
using formatters::FlagsFormatter;

constexpr FlagName kOpen[] = {
    {0x8, "O_APPEND"},     {0x40, "O_ASYNC"},      {0x1000000, "O_CLOEXEC"}, {0x200, "O_CREAT"},
    {0x100000, "O_DIRECTORY"}, {0x400000, "O_DSYNC"}, {0x800, "O_EXCL"},      {0x20000, "O_NOCTTY"},
    {0x100, "O_NOFOLLOW"}, {0x4, "O_NONBLOCK"},    {0x2, "O_RDWR"},          {0x80, "O_SYNC"},
    {0x400, "O_TRUNC"},    {0x1, "O_WRONLY"},
};

constexpr FlagName kMap[] = {
    {0x0, "MAP_FILE"},    {0x10, "MAP_FIXED"},  {0x2, "MAP_PRIVATE"},   {0x1, "MAP_SHARED"},
    {0x8000, "MAP_32BIT"}, {0x1000, "MAP_ANON"}, {0x40, "MAP_NORESERVE"},
};

}  // namespace

const FlagTable kOpenFlags{kOpen};
const FlagTable kMapFlags{kMap};

Result<std::string> OpenFlagsFormatter::Format(const Value& value) const {
  return FlagsFormatter<int32_t>::Format(value, kOpenFlags);
}
Result<Value> OpenFlagsFormatter::Parse(std::string_view text) const {
  return FlagsFormatter<int32_t>::Parse(text, kOpenFlags);
}
Result<std::string> MapFlagsFormatter::Format(const Value& value) const {
  return FlagsFormatter<int64_t>::Format(value, kMapFlags);
}
Result<Value> MapFlagsFormatter::Parse(std::string_view text) const {
  return FlagsFormatter<int64_t>::Parse(text, kMapFlags);
}

}  // namespace eventmodel::macos_formatters
