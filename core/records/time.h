// time.h — the two time forms of the engine's records: a point in time since
// the Unix epoch and a span of time. Both are written as two-key objects and
// read more strictly than records: unknown keys are refused, nanoseconds of a
// second or more carry into the seconds, and overflow is an error.
#pragma once

#include <cstdint>

#include "core/serde/codec.h"

namespace zoral::types {

// A span of time.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // below 1000000000 once read
  friend bool operator==(const Duration&, const Duration&) = default;
};

// A point in time since the Unix epoch; seconds are signed so that a point
// before 1970 can be held (it is never written as such).
struct SystemTime {
  std::int64_t secs_since_epoch = 0;
  std::uint32_t nanos_since_epoch = 0;  // below 1000000000
  static SystemTime now();
  friend bool operator==(const SystemTime&, const SystemTime&) = default;
  friend auto operator<=>(const SystemTime&, const SystemTime&) = default;
};

}  // namespace zoral::types

namespace zoral::serde {

namespace detail {
struct TimeKeys {
  std::string_view record;         // "Duration", "SystemTime"
  std::string_view keys[2];        // seconds key, nanoseconds key
  std::string_view carry_overflow; // text when seconds + carried nanoseconds overflow
};
inline constexpr TimeKeys kDurationKeys{"Duration", {"secs", "nanos"}, "overflow deserializing Duration"};
inline constexpr TimeKeys kSystemTimeKeys{"SystemTime", {"secs_since_epoch", "nanos_since_epoch"},
                                          "overflow deserializing SystemTime epoch offset"};
// Reads seconds and nanoseconds (map or two-element sequence) and carries
// whole seconds out of the nanoseconds.
bool read_time_pair(const Value& v, const TimeKeys& k, std::uint64_t& secs, std::uint32_t& nanos, Ctx& ctx);
Value time_schema(const TimeKeys& k);
sigma::SigmaFields time_fields(std::string_view secs_type);
}  // namespace detail

// Called for a value that cannot be written as it is and is written in its
// nearest valid form instead; the default logs to standard error.
using WriteNoticeSink = void (*)(std::string_view message);
void set_write_notice_sink(WriteNoticeSink sink);
void write_notice(std::string_view message);

template <class T, const detail::TimeKeys& K>
struct TimeCodec {
  static constexpr std::string_view kName = K.record;
  static constexpr bool kReferenceable = true;
  static Value schema(SchemaGenerator&) { return detail::time_schema(K); }
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string("zoral::types"), std::string(K.record), false}; }
  static void sigma_extend(sigma::SigmaSchema& s) {
    if (!s.insert(sigma_decl(), export_fields())) return;
    sigma::extend_with_leaf(s, sigma::primitive_decl(std::is_same_v<T, types::Duration> ? "u64" : "i64"));
    sigma::extend_with_leaf(s, sigma::primitive_decl("u32"));
  }
  static sigma::SigmaFields export_fields() {
    return detail::time_fields(std::is_same_v<T, types::Duration> ? "u64" : "i64");
  }
  static bool empty(const T&) { return false; }
  static std::size_t children(const T&, SizeCtx&) { return 0; }
};

template <>
struct Codec<types::Duration> : TimeCodec<types::Duration, detail::kDurationKeys> {
  using T = types::Duration;
  static void write(const T& v, std::string& out) {
    out += "{\"secs\":";
    write_u64(out, v.secs);
    out += ",\"nanos\":";
    write_u64(out, v.nanos);
    out += '}';
  }
  static bool read(const Value& v, T& out, Ctx& ctx) {
    return detail::read_time_pair(v, detail::kDurationKeys, out.secs, out.nanos, ctx);
  }
  static sigma::RuntimeValue lens(const T& v, sigma::OffsetPath p) {
    if (p.size() != 1) return sigma::RuntimeValue::missing();
    return p[0] == 0 ? sigma::int_value(v.secs) : p[0] == 1 ? sigma::int_value(v.nanos) : sigma::RuntimeValue::missing();
  }
  static void feed(const T& v, Hasher& h) { h.unit(v.secs); h.unit(v.nanos); }
  static bool eq(const T& a, const T& b) { return a == b; }
  static void debug(const T& v, std::string& out);
};

template <>
struct Codec<types::SystemTime> : TimeCodec<types::SystemTime, detail::kSystemTimeKeys> {
  using T = types::SystemTime;
  // A point before the epoch is written as the epoch itself, and noted.
  static void write(const T& v, std::string& out);
  static bool read(const Value& v, T& out, Ctx& ctx);
  static sigma::RuntimeValue lens(const T& v, sigma::OffsetPath p) {
    if (p.size() != 1) return sigma::RuntimeValue::missing();
    return p[0] == 0 ? sigma::int_value(v.secs_since_epoch)
                     : p[0] == 1 ? sigma::int_value(v.nanos_since_epoch) : sigma::RuntimeValue::missing();
  }
  static void feed(const T& v, Hasher& h) {
    h.unit(static_cast<std::uint64_t>(v.secs_since_epoch));
    h.unit(v.nanos_since_epoch);
  }
  static bool eq(const T& a, const T& b) { return a == b; }
  static void debug(const T& v, std::string& out);
};

}  // namespace zoral::serde
