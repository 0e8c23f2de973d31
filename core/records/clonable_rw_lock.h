// clonable_rw_lock.h — a flag that may change while its record is shared for
// reading. A copy reads the value under the shared lock and gets a lock of its
// own; the stored form is the bare boolean.
#pragma once

#include <mutex>
#include <shared_mutex>

#include "core/serde/codec.h"

namespace zoral::types {

class ClonableRwLock {
 public:
  ClonableRwLock() = default;
  explicit ClonableRwLock(bool v) : inner_(v) {}
  ClonableRwLock(const ClonableRwLock& o) : inner_(o.get()) {}
  ClonableRwLock& operator=(const ClonableRwLock& o) {
    if (this != &o) set(o.get());
    return *this;
  }
  bool get() const { std::shared_lock lock(mu_); return inner_; }
  void set(bool v) { std::unique_lock lock(mu_); inner_ = v; }

 private:
  mutable std::shared_mutex mu_;
  bool inner_ = false;
};

}  // namespace zoral::types

namespace zoral::serde {

template <>
struct Codec<types::ClonableRwLock> {
  using L = types::ClonableRwLock;
  static constexpr std::string_view kName = "Boolean";
  static constexpr bool kReferenceable = false;
  static void write(const L& v, std::string& out) { out += v.get() ? "true" : "false"; }
  static bool read(const Value& v, L& out, Ctx& ctx) {
    bool b = false;
    if (!read_bool(v, b, ctx)) return false;
    out.set(b);
    return true;
  }
  static Value schema(SchemaGenerator&) { return type_schema("boolean"); }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::primitive_decl("bool"); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const L&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const L& v, Hasher& h) { h.unit(v.get()); }
  static bool eq(const L& a, const L& b) { return a.get() == b.get(); }
  static std::size_t children(const L&, SizeCtx&) { return 0; }
  static void debug(const L& v, std::string& out) { out += v.get() ? "ClonableRwLock { inner: true }" : "ClonableRwLock { inner: false }"; }
  static bool empty(const L&) { return false; }
};

}  // namespace zoral::serde
