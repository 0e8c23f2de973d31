#include "proto/describe/linux_formatters.h"

#include <fcntl.h>

namespace eventmodel::linux_formatters {
namespace {

using formatters::FlagName;
using formatters::FlagsFormatter;

// O_LARGEFILE is 0 for 64-bit user space and so never named; the kernel's own
// bit for it is left unnamed rather than mistaken for another flag.
constexpr FlagName kOpen[] = {
    {0x0, "O_LARGEFILE"},      {0x1, "O_WRONLY"},     {0x2, "O_RDWR"},
    {0x40, "O_CREAT"},         {0x80, "O_EXCL"},      {0x100, "O_NOCTTY"},
    {0x200, "O_TRUNC"},        {0x400, "O_APPEND"},   {0x800, "O_NONBLOCK"},
    {0x1000, "O_DSYNC"},       {0x2000, "O_ASYNC"},   {O_DIRECTORY, "O_DIRECTORY"},
    {O_NOFOLLOW, "O_NOFOLLOW"}, {O_DIRECT, "O_DIRECT"}, {0x40000, "O_NOATIME"},
    {0x80000, "O_CLOEXEC"},    {0x101000, "O_SYNC"},
};

constexpr FlagName kProt[] = {
    {0x0, "PROT_NONE"},  {0x1, "PROT_READ"},           {0x2, "PROT_WRITE"},
    {0x4, "PROT_EXEC"},  {0x1000000, "PROT_GROWSDOWN"}, {0x2000000, "PROT_GROWSUP"},
};

constexpr FlagName kMap[] = {
    {0x0, "MAP_FILE"},          {0x1, "MAP_SHARED"},       {0x2, "MAP_PRIVATE"},
    {0xf, "MAP_TYPE"},          {0x10, "MAP_FIXED"},       {0x20, "MAP_ANON"},
    {0x40, "MAP_32BIT"},        {0x100, "MAP_GROWSDOWN"},  {0x800, "MAP_DENYWRITE"},
    {0x1000, "MAP_EXECUTABLE"}, {0x2000, "MAP_LOCKED"},    {0x4000, "MAP_NORESERVE"},
    {0x8000, "MAP_POPULATE"},   {0x10000, "MAP_NONBLOCK"}, {0x20000, "MAP_STACK"},
    {0x40000, "MAP_HUGETLB"},   {0x80000, "MAP_SYNC"},
};

}  // namespace

const FlagTable kOpenFlags{kOpen};
const FlagTable kProtFlags{kProt};
const FlagTable kMapFlags{kMap};

Result<std::string> OpenFlagsFormatter::Format(const Value& value) const {
  return FlagsFormatter<int32_t>::Format(value, kOpenFlags);
}
Result<Value> OpenFlagsFormatter::Parse(std::string_view text) const {
  return FlagsFormatter<int32_t>::Parse(text, kOpenFlags);
}
Result<std::string> ProtFlagsFormatter::Format(const Value& value) const {
  return FlagsFormatter<int32_t>::Format(value, kProtFlags);
}
Result<Value> ProtFlagsFormatter::Parse(std::string_view text) const {
  return FlagsFormatter<int32_t>::Parse(text, kProtFlags);
}
Result<std::string> MapFlagsFormatter::Format(const Value& value) const {
  return FlagsFormatter<int64_t>::Format(value, kMapFlags);
}
Result<Value> MapFlagsFormatter::Parse(std::string_view text) const {
  return FlagsFormatter<int64_t>::Parse(text, kMapFlags);
}

}  // namespace eventmodel::linux_formatters
