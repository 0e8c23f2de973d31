// ioc.h — an indicator of compromise: one observable value tagged with its kind.
#pragma once

#include "core/shared/file.h"

namespace zoral::types::ioc {

struct Ioc {
  enum class Kind : std::uint8_t { Path, Process, Mutex, Md5, Sha1, Domain, IpAddress, RegKey };
  Kind kind = Kind::Path;
  std::string value;
  friend bool operator==(const Ioc&, const Ioc&) = default;
};

struct IocHash {
  std::size_t operator()(const Ioc& i) const { return std::hash<std::string>{}(i.value) * 31 + static_cast<std::size_t>(i.kind); }
};

}  // namespace zoral::types::ioc

namespace zoral::serde {

template <>
struct Codec<types::ioc::Ioc> {
  using I = types::ioc::Ioc;
  static constexpr std::string_view kName = "Ioc";
  static constexpr bool kReferenceable = true;
  static constexpr std::string_view kVariants[] = {"Path", "Process", "Mutex", "Md5", "Sha1", "Domain", "IpAddress", "RegKey"};
  static void write(const I& v, std::string& out) {
    out += "{\"";
    out += kVariants[static_cast<std::size_t>(v.kind)];
    out += "\":";
    write_string(out, v.value);
    out += '}';
  }
  static bool read(const Value& v, I& out, Ctx& ctx) {
    std::size_t index = 0;
    const Value* body = nullptr;
    if (!read_variant(v, kVariants, 8, index, body, ctx)) return false;
    if (!body) return ctx.invalid_type(v, "newtype variant");
    out.kind = static_cast<I::Kind>(index);
    return read_string(*body, out.value, ctx);
  }
  static Value schema(SchemaGenerator&) {
    Value any = Value::array();
    for (std::string_view name : kVariants) {
      Value alt = type_schema("object");
      Value req = Value::array();
      req.push(Value::string(std::string(name)));
      alt.set("required", std::move(req));
      Value props = Value::object();
      props.set(std::string(name), type_schema("string"));
      alt.set("properties", std::move(props));
      any.push(std::move(alt));
    }
    Value s = Value::object();
    s.set("description", Value::string("IOC (Indicator of compromise)."));
    s.set("anyOf", std::move(any));
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return {std::string("zoral::types::ioc"), "Ioc", true}; }
  static void sigma_extend(sigma::SigmaSchema& s) { s.insert(sigma_decl(), {}); }
  static sigma::RuntimeValue lens(const I&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const I& v, Hasher& h) { h.unit(static_cast<std::uint64_t>(v.kind)); Codec<std::string>::feed(v.value, h); }
  static bool eq(const I& a, const I& b) { return a == b; }
  static std::size_t children(const I& v, SizeCtx& c) { return Codec<std::string>::children(v.value, c); }
  static void debug(const I& v, std::string& out) {
    out += kVariants[static_cast<std::size_t>(v.kind)];
    out += '(';
    Codec<std::string>::debug(v.value, out);
    out += ')';
  }
  static bool empty(const I&) { return false; }
};

}  // namespace zoral::serde
