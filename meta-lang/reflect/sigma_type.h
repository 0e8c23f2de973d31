// sigma_type.h — how a record type describes its fields to the rule compiler
// (SigmaTypeView) and how a compiled rule reads one field of a live record by a
// path of field offsets (SigmaTypeLens).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zoral::sigma {

struct SigmaTypeDecl {
  std::optional<std::string> namespace_;  // module path joined by "::"; absent for primitives
  std::string type_name;
  bool is_enum = false;

  // is_enum takes no part: a declaration is its namespace and its name.
  friend bool operator==(const SigmaTypeDecl& a, const SigmaTypeDecl& b) {
    return a.namespace_ == b.namespace_ && a.type_name == b.type_name;
  }
};

struct SigmaField {
  std::string name;
  std::size_t offset = 0;
  bool is_optional = false;

  // Names are unique within one table; offset and is_optional are payload.
  friend bool operator==(const SigmaField& a, const SigmaField& b) { return a.name == b.name; }
};

struct SigmaTypeDeclHash {
  std::size_t operator()(const SigmaTypeDecl& d) const noexcept;
};
struct SigmaFieldHash {
  std::size_t operator()(const SigmaField& f) const noexcept { return std::hash<std::string>{}(f.name); }
};

using SigmaFields = std::unordered_map<SigmaField, SigmaTypeDecl, SigmaFieldHash>;

class SigmaSchema {
 public:
  static SigmaSchema new_() { return {}; }
  bool contains(const SigmaTypeDecl& d) const { return types_.count(d) != 0; }
  // Returns false when the declaration was already there (nothing changes).
  bool insert(SigmaTypeDecl d, SigmaFields fields) { return types_.emplace(std::move(d), std::move(fields)).second; }
  const SigmaFields* find(const SigmaTypeDecl& d) const {
    auto it = types_.find(d);
    return it == types_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return types_.size(); }

 private:
  std::unordered_map<SigmaTypeDecl, SigmaFields, SigmaTypeDeclHash> types_;
};

// The result of a lens read. String borrows the record's own text.
class RuntimeValue {
 public:
  enum class Kind : std::uint8_t { String, Bool, Int, Missing };
  static constexpr RuntimeValue string(std::string_view s) { RuntimeValue v(Kind::String); v.str_ = s; return v; }
  static constexpr RuntimeValue boolean(bool b) { RuntimeValue v(Kind::Bool); v.int_ = b; return v; }
  static constexpr RuntimeValue integer(std::int64_t i) { RuntimeValue v(Kind::Int); v.int_ = i; return v; }
  static constexpr RuntimeValue missing() { return RuntimeValue(Kind::Missing); }
  constexpr RuntimeValue() = default;

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_missing() const { return kind_ == Kind::Missing; }
  constexpr std::string_view as_string() const { return str_; }
  constexpr bool as_bool() const { return int_ != 0; }
  constexpr std::int64_t as_int() const { return int_; }

 private:
  constexpr explicit RuntimeValue(Kind k) : kind_(k) {}
  Kind kind_ = Kind::Missing;
  std::string_view str_;
  std::int64_t int_ = 0;
};

using OffsetPath = std::span<const std::size_t>;

// Reflection at compile time of rules: the type names itself, lists its fields
// and adds itself and everything it reaches to a schema.
template <class T>
concept SigmaTypeView = requires(SigmaSchema& schema) {
  { T::export_type() } -> std::same_as<SigmaTypeDecl>;
  { T::export_fields() } -> std::same_as<SigmaFields>;
  { T::extend_schema(schema) } -> std::same_as<void>;
};

// Reading at run time; never allocates and never fails (Missing instead).
// `V` is the record type when T is an adapter that describes it.
template <class T, class V = T>
concept SigmaTypeLens = requires(const V& value, OffsetPath path) {
  { T::runtime_value_by_offsets(value, path) } -> std::same_as<RuntimeValue>;
};

// The fixed declarations of the primitives, of lists and of sets.
SigmaTypeDecl primitive_decl(std::string_view type_name);
SigmaTypeDecl list_decl();
SigmaTypeDecl set_decl();
// Declares a primitive (or the list/set declaration) with an empty table.
void extend_with_leaf(SigmaSchema& schema, SigmaTypeDecl decl);

// The well-known protocol timestamp and duration: two fields each, "seconds"
// (i64) and "nanos" (i32); the lens reads [0] and [1] only.
SigmaTypeDecl timestamp_decl();
SigmaTypeDecl pb_duration_decl();
SigmaFields well_known_time_fields();
void extend_with_well_known_time(SigmaSchema& schema, SigmaTypeDecl decl);
constexpr RuntimeValue well_known_time_value(std::int64_t seconds, std::int32_t nanos, OffsetPath path) {
  if (path.size() != 1) return RuntimeValue::missing();
  return path[0] == 0 ? RuntimeValue::integer(seconds) : path[0] == 1 ? RuntimeValue::integer(nanos) : RuntimeValue::missing();
}

// The process-wide event-schema tables shared by rule validation and the rule
// compiler: built once by the first caller's builder, then read without locks.
struct EventSchemas {
  SigmaSchema schema;                                            // from Events, Meta, Event and the process records
  std::unordered_map<std::string, SigmaTypeDecl> internal_events;  // snake-case event name -> declared type
  std::unordered_map<std::string, SigmaTypeDecl> proto_events;     // PlatformEvent member -> declared type
};
const EventSchemas& init_event_schemas(EventSchemas (*build)());

// Integer conversions into Int: u64 above the signed range reads as Missing.
constexpr RuntimeValue int_value(std::int64_t v) { return RuntimeValue::integer(v); }
constexpr RuntimeValue int_value(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(INT64_MAX) ? RuntimeValue::missing()
                                                   : RuntimeValue::integer(static_cast<std::int64_t>(v));
}
constexpr RuntimeValue int_value(std::int32_t v) { return RuntimeValue::integer(v); }
constexpr RuntimeValue int_value(std::uint32_t v) { return RuntimeValue::integer(v); }

}  // namespace zoral::sigma
