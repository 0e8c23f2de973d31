// clonable_rw_lock.h — a value behind its own read-write lock, for the fields
// of a record that change while the record is shared for reading. A copy reads
// the value under the shared lock into a lock of its own; the stored form is
// the bare value.
#pragma once

#include <mutex>
#include <shared_mutex>

#include "core/serde/codec.h"

namespace zoral::types {

template <class T>
class ClonableRwLock {
 public:
  ClonableRwLock() = default;
  explicit ClonableRwLock(T v) : inner_(std::move(v)) {}
  ClonableRwLock(const ClonableRwLock& o) : inner_(o.get()) {}
  ClonableRwLock& operator=(const ClonableRwLock& o) {
    if (this != &o) set(o.get());
    return *this;
  }
  T get() const {
    std::shared_lock lock(mu_);
    return inner_;
  }
  // Writing is allowed through a shared, read-only record: the lock makes it safe.
  void set(T v) const {
    std::unique_lock lock(mu_);
    inner_ = std::move(v);
  }

 private:
  mutable std::shared_mutex mu_;
  mutable T inner_{};
};

}  // namespace zoral::types

namespace zoral::serde {

template <class T>
struct Codec<types::ClonableRwLock<T>> {
  using L = types::ClonableRwLock<T>;
  static constexpr bool kReferenceable = false;
  static constexpr std::string_view kName = Codec<T>::kName;
  static std::string name() { return schema_name<T>(); }
  static void write(const L& v, std::string& out) { Codec<T>::write(v.get(), out); }
  static bool read(const Value& v, L& out, Ctx& ctx) {
    T x{};
    if (!Codec<T>::read(v, x, ctx)) return false;
    out.set(std::move(x));
    return true;
  }
  static Value schema(SchemaGenerator& g) { return g.subschema_for<T>(); }
  static sigma::SigmaTypeDecl sigma_decl() { return Codec<T>::sigma_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { Codec<T>::sigma_extend(s); }
  static sigma::RuntimeValue lens(const L& v, sigma::OffsetPath p) { return Codec<T>::lens(v.get(), p); }
  static void feed(const L& v, Hasher& h) { Codec<T>::feed(v.get(), h); }
  static bool eq(const L& a, const L& b) { return Codec<T>::eq(a.get(), b.get()); }
  static std::size_t children(const L& v, SizeCtx& c) { return Codec<T>::children(v.get(), c); }
  static void debug(const L& v, std::string& out) {
    out += "ClonableRwLock { inner: ";
    Codec<T>::debug(v.get(), out);
    out += " }";
  }
  static bool empty(const L& v) { return Codec<T>::empty(v.get()); }
};

}  // namespace zoral::serde
