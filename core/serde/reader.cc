#include "core/serde/reader.h"

#include <charconv>
#include <cstdio>

#include "core/serde/json.h"

namespace zoral::serde {

Policy Policy::json_text() {
  Policy p;
  p.family = Family::JsonText;
  p.positions = true;
  p.syntax_enum_errors = true;
  p.long_sequence = LongSequence::TrailingCharacters;
  return p;
}
Policy Policy::value_tree() {
  Policy p;
  p.family = Family::ValueTree;
  p.long_sequence = LongSequence::FewerElementsInArray;
  return p;
}
Policy Policy::buffered() {
  Policy p;
  p.unit_variant_empty_map = true;
  return p;
}
Policy Policy::buffered_by_ref() {
  Policy p;
  p.family = Family::BufferedByRef;
  return p;
}
Policy Policy::packed() {
  Policy p;
  p.null_is_unit = true;
  return p;
}

namespace {
std::string debug_str(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}
}  // namespace

std::string Ctx::describe(const Value& v) const {
  switch (v.kind) {
    case Kind::Null: return "unit value";
    case Kind::Bool: return text::boolean(v.b);
    case Kind::U64: return text::integer(std::to_string(v.u));
    case Kind::I64: return text::integer(std::to_string(v.i));
    case Kind::F64: return text::floating(float_text(v.f, policy.float_keeps_point));
    case Kind::String: return "string " + debug_str(v.s);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return {};
}

std::size_t Ctx::value_at(const Value& v) const {
  // A scalar has been consumed when its type is checked; a container has not.
  return (v.kind == Kind::Array || v.kind == Kind::Object) ? v.begin : v.end;
}

bool Ctx::fail(std::string message, std::size_t at) {
  error = Error(std::move(message), policy.positions ? at : Error::kNoPosition);
  return false;
}

bool Ctx::invalid_type(const Value& v, std::string_view expected) {
  std::string found = v.kind == Kind::Null && !policy.null_is_unit ? std::string("null") : describe(v);
  return fail(text::invalid_type(found, expected), value_at(v));
}

bool Ctx::bare_variant(const Value& v, std::string_view expected) {
  return fail(text::invalid_type("unit variant", expected), v.end);
}

bool Ctx::invalid_value(const Value& v, std::string_view expected) {
  return fail(text::invalid_value(describe(v), expected), value_at(v));
}

bool Ctx::invalid_length(std::size_t n, std::string_view expected, const Value& container) {
  return fail(text::invalid_length(n, expected), container.end);
}

bool Ctx::missing_field(std::string_view key, const Value& container) {
  return fail(text::missing_field(key), container.end);
}

bool Ctx::duplicate_field(std::string_view key, const Member& m) {
  std::size_t at = m.key_end;
  while (at < source_.size() && (source_[at] == ' ' || source_[at] == '\n' || source_[at] == '\t' || source_[at] == '\r')) ++at;
  return fail(text::duplicate_field(key), at);
}

bool Ctx::unknown_variant(std::string_view name, const std::string_view* names, std::size_t count, const Value& at) {
  return fail(text::unknown_variant(name, {names, count}), at.end);
}

bool Ctx::long_sequence(const Value& array, std::size_t taken) {
  switch (policy.long_sequence) {
    case Policy::LongSequence::TrailingCharacters:
      return fail("trailing characters", array.items[taken].begin + 1);
    case Policy::LongSequence::FewerElementsInArray:
      return fail(text::invalid_length(array.items.size(), "fewer elements in array"), array.end);
    case Policy::LongSequence::ElementsInSequence:
      return fail(text::invalid_length(array.items.size(), text::elements_in(taken, "sequence")), array.end);
  }
  return false;
}

bool Ctx::unknown_field(std::string_view key, const std::string_view* names, std::size_t count, const Member& m) {
  return fail(text::unknown_field(key, {names, count}), m.key_end);
}

bool read_u64_key(const Member& m, std::uint64_t& out, Ctx& ctx) {
  const std::string& k = m.key;
  if (ctx.policy.family == Family::Buffered || ctx.policy.family == Family::BufferedByRef) {
    if (!m.key_is_text()) {
      Value key = m.key_value();
      if (key.kind == Kind::U64 && m.key_kind != KeyKind::Bool) { out = key.u; return true; }
      return read_u64(key, out, ctx);
    }
    auto r = std::from_chars(k.data(), k.data() + k.size(), out);
    if (!k.empty() && r.ec == std::errc() && r.ptr == k.data() + k.size()) return true;
    Value text = Value::string(k);
    text.end = m.key_end;
    return ctx.invalid_type(text, "u64");
  }
  // The key's text is read as one JSON number. Positions count within the key
  // text for a value tree (the key is read on its own there) and within the
  // whole document for JSON text; a key that is not a number has none in a tree.
  const bool text = ctx.policy.family == Family::JsonText;
  const std::size_t first = m.key_end >= k.size() + 2 ? m.key_end - k.size() - 1 : 0;  // first byte inside the quotes
  auto not_a_key = [&](std::size_t consumed) {
    return ctx.fail("invalid value: expected key to be a number in quotes", text ? first + consumed : Error::kNoPosition);
  };
  auto number_error = [&](std::string message, std::size_t consumed) {
    if (text) return ctx.fail(std::move(message), first + consumed);
    ctx.error = Error(message + " at line 1 column " + std::to_string(consumed));
    return false;
  };
  if (k.empty() || !(k[0] == '-' || (k[0] >= '0' && k[0] <= '9'))) return not_a_key(0);
  auto digit = [&](std::size_t i) { return i < k.size() && k[i] >= '0' && k[i] <= '9'; };
  std::size_t i = k[0] == '-' ? 1 : 0;
  if (i < k.size() && k[i] == '0') {
    if (digit(i + 1)) return number_error("invalid number", i + 2);  // a leading zero
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < k.size() && k[i] == '.') {
    ++i;
    while (digit(i)) ++i;
  }
  if (i < k.size() && (k[i] == 'e' || k[i] == 'E')) {
    ++i;
    if (i < k.size() && (k[i] == '+' || k[i] == '-')) ++i;
    while (digit(i)) ++i;
  }
  auto parsed = parse_json(std::string_view(k).substr(0, i));
  if (!parsed) return number_error(parsed.error().message(), parsed.error().at() == Error::kNoPosition ? i : parsed.error().at());
  if (i < k.size()) return not_a_key(i + 1);
  Value number = std::move(*parsed);
  Ctx inner(Policy::value_tree());
  inner.policy.float_keeps_point = ctx.policy.float_keeps_point;
  if (read_u64(number, out, inner)) return true;
  return number_error(inner.error.message(), i);
}

bool read_string(const Value& v, std::string& out, Ctx& ctx) {
  if (v.kind != Kind::String) return ctx.invalid_type(v, "a string");
  out = v.s;
  return true;
}

bool read_bool(const Value& v, bool& out, Ctx& ctx) {
  if (v.kind != Kind::Bool) return ctx.invalid_type(v, "a boolean");
  out = v.b;
  return true;
}

bool read_u64(const Value& v, std::uint64_t& out, Ctx& ctx, std::string_view type, std::uint64_t max) {
  if (v.kind == Kind::U64) {
    if (v.u > max) return ctx.invalid_value(v, type);
    out = v.u;
    return true;
  }
  if (v.kind == Kind::I64) return ctx.invalid_value(v, type);
  return ctx.invalid_type(v, type);
}

bool read_i64(const Value& v, std::int64_t& out, Ctx& ctx, std::string_view type, std::int64_t min, std::int64_t max) {
  if (v.kind == Kind::U64) {
    if (v.u > static_cast<std::uint64_t>(max)) return ctx.invalid_value(v, type);
    out = static_cast<std::int64_t>(v.u);
    return true;
  }
  if (v.kind == Kind::I64) {
    if (v.i < min || v.i > max) return ctx.invalid_value(v, type);
    out = v.i;
    return true;
  }
  return ctx.invalid_type(v, type);
}

bool read_variant(const Value& v, const std::string_view* names, std::size_t count, std::size_t& index,
                  const Value*& body, Ctx& ctx) {
  const Value* name = nullptr;
  body = nullptr;
  if (v.kind == Kind::String) {
    name = &v;
  } else if (v.kind == Kind::Object) {
    if (v.members.size() != 1) {
      if (ctx.policy.syntax_enum_errors)
        return ctx.fail("expected value", v.members.empty() ? v.begin + 2 : v.members[0].value.end);
      return ctx.invalid_value(v, "map with a single key");
    }
    body = &v.members[0].value;
    const Member& m = v.members[0];
    if (!m.key_is_text()) {
      if (!m.key_is_position()) return ctx.invalid_type(m.key_value(), "variant identifier");
      if (m.key_number >= count)
        return ctx.invalid_value(m.key_value(), "variant index 0 <= i < " + std::to_string(count));
      index = m.key_number;
      return true;
    }
  } else {
    if (ctx.policy.syntax_enum_errors) return ctx.fail("expected value", v.begin + 1);
    return ctx.invalid_type(v, "string or map");
  }
  std::string_view text = name ? std::string_view(name->s) : std::string_view(v.members[0].key);
  for (std::size_t k = 0; k < count; ++k) {
    if (names[k] == text) { index = k; return true; }
  }
  Value at;
  at.end = name ? name->end : v.members[0].key_end;
  return ctx.unknown_variant(text, names, count, at);
}

bool read_unit_body(const Value* body, Ctx& ctx) {
  if (!body || body->kind == Kind::Null) return true;
  if (ctx.policy.unit_variant_empty_map && body->kind == Kind::Object && body->members.empty()) return true;
  return ctx.invalid_type(*body, "unit");
}

}  // namespace zoral::serde
