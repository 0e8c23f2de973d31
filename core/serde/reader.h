// reader.h — the reading context: one reader over one value tree, with a small
// policy for the reader families whose observable behaviour differs.
//
// | point                          | JSON text                         | parsed value tree                        | buffered content                    | packed message's set-aside entries |
// |--------------------------------|-----------------------------------|------------------------------------------|-------------------------------------|------------------------------------|
// | repeated key in an object      | kept: "duplicate field `k`"       | last value wins (tree keeps one)         | kept: "duplicate field `k`"         | kept: "duplicate field `k`"        |
// | member order seen by reader    | input order                       | byte order of keys                       | input order                         | input order                        |
// | array longer than the record   | "trailing characters"             | "invalid length N, expected fewer elements in array" | "invalid length N, expected K elements in sequence" | as buffered content |
// | error position                 | " at line L column C" appended    | none                                     | none                                | none                               |
// | enum value not string/object   | "expected value"                  | invalid type, "string or map"            | invalid type, "string or map"       | invalid type, "string or map"      |
// | enum object of 0 or 2+ members | "expected value"                  | invalid value, "map with a single key"   | invalid value, "map with a single key" | invalid value, "map with a single key" |
// | unit variant given {}          | refused ("unit")                  | refused ("unit")                         | accepted when read by value         | refused ("unit")                   |
// | null in an invalid-type error  | "null"                            | "null"                                   | "null"                              | "unit value"                       |
// | whole float in a message       | "floating point `1`" (the "1.0" form is one switch away) |                  |                                     |                                    |
// JSON null is "unit value" in every other error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/serde/error.h"
#include "core/serde/value.h"

namespace zoral::serde {

enum class Family : std::uint8_t { JsonText, ValueTree, Buffered, BufferedByRef };

struct Policy {
  Family family = Family::Buffered;
  bool positions = false;
  bool syntax_enum_errors = false;
  bool unit_variant_empty_map = false;
  enum class LongSequence : std::uint8_t { TrailingCharacters, FewerElementsInArray, ElementsInSequence };
  LongSequence long_sequence = LongSequence::ElementsInSequence;
  bool float_keeps_point = false;
  bool null_is_unit = false;  // null named "unit value" in invalid-type errors too

  static Policy json_text();
  static Policy value_tree();
  static Policy buffered();
  static Policy buffered_by_ref();
  // The entries of a packed message that came before its "@type", held as buffered
  // content and read again once the type is known.
  static Policy packed();
};

class Ctx {
 public:
  explicit Ctx(Policy p, std::string_view source = {}) : policy(p), source_(source) {}
  Policy policy;
  Error error;

  // Each returns false so that readers can `return ctx.invalid_type(...)`.
  bool fail(std::string message, std::size_t at);
  bool invalid_type(const Value& v, std::string_view expected);
  // A variant named without the content it carries ("invalid type: unit variant, ...").
  bool bare_variant(const Value& v, std::string_view expected);
  bool invalid_value(const Value& v, std::string_view expected);
  bool invalid_length(std::size_t n, std::string_view expected, const Value& container);
  bool missing_field(std::string_view key, const Value& container);
  bool duplicate_field(std::string_view key, const Member& m);
  bool unknown_variant(std::string_view name, const std::string_view* names, std::size_t count, const Value& at);
  bool long_sequence(const Value& array, std::size_t taken);
  // A key refused by a record that accepts only its own keys.
  bool unknown_field(std::string_view key, const std::string_view* names, std::size_t count, const Member& m);
  std::string describe(const Value& v) const;  // "unit value" for null

 private:
  std::size_t value_at(const Value& v) const;
  std::string_view source_;
};

// Primitive readers.
bool read_string(const Value& v, std::string& out, Ctx& ctx);
bool read_bool(const Value& v, bool& out, Ctx& ctx);
bool read_u64(const Value& v, std::uint64_t& out, Ctx& ctx, std::string_view type = "u64", std::uint64_t max = UINT64_MAX);
bool read_i64(const Value& v, std::int64_t& out, Ctx& ctx, std::string_view type = "i64", std::int64_t min = INT64_MIN,
              std::int64_t max = INT64_MAX);

// An integer table key: decimal text of an unsigned 64-bit integer. JSON text
// and value trees read the text as one JSON number; buffered content takes
// the digits only.
bool read_u64_key(const Member& m, std::uint64_t& out, Ctx& ctx);

// How many elements a collection reader reserves ahead of reading them: the
// count given, but never more than 1 MiB worth.
constexpr std::size_t reserve_count(std::size_t given, std::size_t element_size) {
  std::size_t cap = (std::size_t{1} << 20) / (element_size ? element_size : 1);
  return given < cap ? given : cap;
}

// Externally tagged enum: finds the variant index and its body (null for a
// bare string). Returns false on error.
bool read_variant(const Value& v, const std::string_view* names, std::size_t count, std::size_t& index,
                  const Value*& body, Ctx& ctx);
// Checks the body of a unit variant.
bool read_unit_body(const Value* body, Ctx& ctx);

}  // namespace zoral::serde
