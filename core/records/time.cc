#include "core/records/time.h"

#include <chrono>
#include <cstdio>

namespace zoral::types {

SystemTime SystemTime::now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::int64_t secs = ns / 1000000000;
  std::int64_t rest = ns % 1000000000;
  if (rest < 0) { rest += 1000000000; --secs; }
  return SystemTime{secs, static_cast<std::uint32_t>(rest)};
}

}  // namespace zoral::types

namespace zoral::serde {
namespace {

void notice_to_stderr(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}
WriteNoticeSink g_sink = &notice_to_stderr;

}  // namespace

void set_write_notice_sink(WriteNoticeSink sink) { g_sink = sink ? sink : &notice_to_stderr; }
void write_notice(std::string_view message) { g_sink(message); }

namespace detail {

bool read_time_pair(const Value& v, const TimeKeys& k, std::uint64_t& secs, std::uint32_t& nanos, Ctx& ctx) {
  std::uint64_t s = 0, n = 0;
  if (v.kind == Kind::Object) {
    bool seen[2] = {false, false};
    for (const Member& m : v.members) {
      int which = m.key == k.keys[0] ? 0 : m.key == k.keys[1] ? 1 : -1;
      if (which < 0) return ctx.unknown_field(m.key, k.keys, 2, m);
      if (seen[which]) return ctx.duplicate_field(k.keys[which], m);
      seen[which] = true;
      bool ok = which == 0 ? read_u64(m.value, s, ctx) : read_u64(m.value, n, ctx, "u32", UINT32_MAX);
      if (!ok) return false;
    }
    if (!seen[0]) return ctx.missing_field(k.keys[0], v);
    if (!seen[1]) return ctx.missing_field(k.keys[1], v);
  } else if (v.kind == Kind::Array) {
    std::string expect = "struct " + std::string(k.record);
    if (v.items.empty()) return ctx.invalid_length(0, expect, v);
    if (!read_u64(v.items[0], s, ctx)) return false;
    if (v.items.size() < 2) return ctx.invalid_length(1, expect, v);
    if (!read_u64(v.items[1], n, ctx, "u32", UINT32_MAX)) return false;
    if (v.items.size() > 2) return ctx.long_sequence(v, 2);
  } else {
    return ctx.invalid_type(v, "struct " + std::string(k.record));
  }
  std::uint64_t carried = n / 1000000000u;
  if (s > UINT64_MAX - carried) return ctx.fail(std::string(k.carry_overflow), v.end);
  secs = s + carried;
  nanos = static_cast<std::uint32_t>(n % 1000000000u);
  return true;
}

Value time_schema(const TimeKeys& k) {
  Value s = type_schema("object");
  Value req = Value::array();
  req.push(Value::string(std::string(k.keys[0])));
  req.push(Value::string(std::string(k.keys[1])));
  s.set("required", std::move(req));
  Value props = Value::object();
  props.set(std::string(k.keys[0]), type_schema("integer", "uint64", true));
  props.set(std::string(k.keys[1]), type_schema("integer", "uint32", true));
  s.set("properties", std::move(props));
  order_schema(s);
  return s;
}

sigma::SigmaFields time_fields(std::string_view secs_type) {
  bool span = secs_type == "u64";
  sigma::SigmaFields out;
  out.emplace(sigma::SigmaField{span ? "secs" : "secs_since_epoch", 0, false}, sigma::primitive_decl(secs_type));
  out.emplace(sigma::SigmaField{span ? "nanos" : "nanos_since_epoch", 1, false}, sigma::primitive_decl("u32"));
  return out;
}

}  // namespace detail

void Codec<types::Duration>::debug(const T& v, std::string& out) {
  out += "Duration { secs: " + std::to_string(v.secs) + ", nanos: " + std::to_string(v.nanos) + " }";
}

void Codec<types::SystemTime>::write(const T& v, std::string& out) {
  std::int64_t secs = v.secs_since_epoch;
  std::uint32_t nanos = v.nanos_since_epoch;
  if (secs < 0) {
    // One odd time must not fail a whole dump: the epoch stands in for it.
    write_notice("SystemTime must be later than UNIX_EPOCH: " + std::to_string(secs) + "s written as the epoch");
    secs = 0;
    nanos = 0;
  } else if (nanos >= 1000000000u) {
    secs += nanos / 1000000000u;
    nanos %= 1000000000u;
  }
  out += "{\"secs_since_epoch\":";
  write_i64(out, secs);
  out += ",\"nanos_since_epoch\":";
  write_u64(out, nanos);
  out += '}';
}

bool Codec<types::SystemTime>::read(const Value& v, T& out, Ctx& ctx) {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  if (!detail::read_time_pair(v, detail::kSystemTimeKeys, secs, nanos, ctx)) return false;
  if (secs > static_cast<std::uint64_t>(INT64_MAX)) return ctx.fail("overflow deserializing SystemTime", v.end);
  out = T{static_cast<std::int64_t>(secs), nanos};
  return true;
}

void Codec<types::SystemTime>::debug(const T& v, std::string& out) {
  out += "SystemTime { secs_since_epoch: " + std::to_string(v.secs_since_epoch) +
         ", nanos_since_epoch: " + std::to_string(v.nanos_since_epoch) + " }";
}

}  // namespace zoral::serde
