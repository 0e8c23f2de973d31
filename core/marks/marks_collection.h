// marks_collection.h — a newest-first queue of marks with their expiry. A push
// first removes the front-most duplicate, then puts the new entry in front and,
// with a cap, takes the oldest entries off the back. Two forms: shared marks
// (one object in several queues, each with its own validity) and plain marks.
#pragma once

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "core/marks/mark.h"
#include "core/records/expirable.h"

namespace zoral::marks {

template <class M>
class MarksCollection {
 public:
  using Entry = types::Expirable<M>;
  static constexpr bool kShared = std::is_same_v<M, SharedMark>;

  static const Mark& mark_of(const M& m) {
    if constexpr (kShared) return *m;
    else return m;
  }

  // Evicted entries, oldest first; none when nothing was evicted or no cap
  // was given. The plain form's callers may ignore the result.
  std::optional<std::vector<Entry>> push(Entry entry, std::optional<std::size_t> cap) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      bool same = false;
      if constexpr (kShared) same = it->value == entry.value || *it->value == *entry.value;
      else same = it->value == entry.value;
      if (same) {
        entries_.erase(it);
        break;
      }
    }
    entries_.push_front(std::move(entry));
    if (!cap || entries_.size() <= *cap) return std::nullopt;
    std::vector<Entry> evicted;
    evicted.reserve(entries_.size() - *cap);
    while (entries_.size() > *cap) {
      evicted.push_back(std::move(entries_.back()));
      entries_.pop_back();
    }
    return evicted;
  }

  // Drops entries whose deadline lies strictly before `now`; order is kept.
  void remove_expired(types::SystemTime now) {
    std::erase_if(entries_, [&](const Entry& e) { return e.validity.expired(now); });
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& operator[](std::size_t i) const { return entries_[i]; }
  Entry& operator[](std::size_t i) { return entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  Entry remove(std::size_t i) {
    Entry e = std::move(entries_[i]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    return e;
  }
  // Removes the entries for which take() is true and returns them in queue
  // order; the others keep theirs.
  template <class Pred>
  std::vector<Entry> take_if(Pred take) {
    std::vector<Entry> taken;
    if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return take(e); })) return taken;
    std::deque<Entry> kept;
    for (Entry& e : entries_) {
      if (take(e)) taken.push_back(std::move(e));
      else kept.push_back(std::move(e));
    }
    entries_ = std::move(kept);
    return taken;
  }
  std::deque<Entry>& entries() { return entries_; }
  const std::deque<Entry>& entries() const { return entries_; }
  void shrink() { entries_.shrink_to_fit(); }

 private:
  std::deque<Entry> entries_;
};

}  // namespace zoral::marks

namespace zoral::serde {

template <class M>
struct Codec<marks::MarksCollection<M>> {
  using C = marks::MarksCollection<M>;
  using E = typename C::Entry;
  static constexpr std::string_view kName = "MarksCollection";
  static constexpr bool kReferenceable = true;
  static std::string name() { return "MarksCollection_for_Mark"; }
  static std::string schema_name() { return name(); }
  static void write(const C& c, std::string& out) {
    out += '[';
    bool first = true;
    for (const E& e : c) {
      if (!first) out += ',';
      first = false;
      Codec<E>::write(e, out);
    }
    out += ']';
  }
  // Order as stored; duplicates are not looked for.
  static bool read(const Value& v, C& out, Ctx& ctx) {
    if (v.kind != Kind::Array) return ctx.invalid_type(v, "a sequence");
    out.entries().clear();
    for (const Value& item : v.items) {
      E e{};
      if (!Codec<E>::read(item, e, ctx)) return false;
      out.entries().push_back(std::move(e));
    }
    return true;
  }
  static Value schema(SchemaGenerator& g) {
    Value s = type_schema("array");
    s.set("items", g.subschema_for<E>());
    return s;
  }
  static sigma::SigmaTypeDecl sigma_decl() { return sigma::list_decl(); }
  static void sigma_extend(sigma::SigmaSchema& s) { sigma::extend_with_leaf(s, sigma_decl()); }
  static sigma::RuntimeValue lens(const C&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const C& c, Hasher& h) {
    h.unit(c.size());
    for (const E& e : c) Codec<E>::feed(e, h);
  }
  static bool eq(const C& a, const C& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!Codec<E>::eq(a[i], b[i])) return false;
    return true;
  }
  static std::size_t children(const C& c, SizeCtx& ctx) {
    std::size_t n = c.size() * sizeof(E);
    for (const E& e : c) n += Codec<E>::children(e, ctx);
    return n;
  }
  static void debug(const C& c, std::string& out) {
    out += "MarksCollection { inner: [";
    bool first = true;
    for (const E& e : c) {
      if (!first) out += ", ";
      first = false;
      Codec<E>::debug(e, out);
    }
    out += "] }";
  }
  static bool empty(const C& c) { return c.empty(); }
};

}  // namespace zoral::serde

// Compiled once, in marks.cc.
namespace zoral::serde {
extern template struct Codec<types::Expirable<marks::Mark>>;
extern template struct Codec<types::Expirable<marks::SharedMark>>;
}  // namespace zoral::serde
