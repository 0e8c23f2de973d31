#include "meta-lang/document/yaml_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "core/error/debug_text.h"
#include "core/serde/error.h"

namespace zoral::sigma::yaml {
namespace {

constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
constexpr std::string_view kTagFloat = "tag:yaml.org,2002:float";
constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";

using u128 = unsigned __int128;
constexpr u128 kU64Max = static_cast<u128>(static_cast<std::uint64_t>(-1));

bool is_null_word(std::string_view t) { return t == "~" || t == "null" || t == "Null" || t == "NULL"; }
bool is_true_word(std::string_view t) { return t == "true" || t == "True" || t == "TRUE"; }
bool is_false_word(std::string_view t) { return t == "false" || t == "False" || t == "FALSE"; }

std::string u128_text(u128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Accumulates digits of `base`; false when a character is no digit or the value passes u128.
bool accumulate(std::string_view digits, int base, u128& out) {
  if (digits.empty()) return false;
  u128 v = 0;
  const u128 max = ~static_cast<u128>(0);
  for (char c : digits) {
    int d = digit_value(c);
    if (d >= base) return false;
    if (v > (max - static_cast<u128>(d)) / static_cast<u128>(base)) return false;
    v = v * static_cast<u128>(base) + static_cast<u128>(d);
  }
  out = v;
  return true;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_decimal_float(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

// Numbers as a value tree types them; false when the text is no number.
bool type_number(std::string_view t, Node& n) {
  std::string_view rest = t;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  int base = 0;
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'o' || rest[1] == 'b')) {
    base = rest[1] == 'x' ? 16 : rest[1] == 'o' ? 8 : 2;
  }
  auto set_int = [&](u128 v) {
    n.negative = negative && v != 0;
    n.magnitude = v;
    bool fits = negative ? v <= (static_cast<u128>(1) << 63) : v <= kU64Max;
    n.kind = fits ? Kind::Int : Kind::BigInt;
  };
  if (base != 0) {
    u128 v = 0;
    if (!accumulate(rest.substr(2), base, v)) return false;
    set_int(v);
    return true;
  }
  if (all_digits(rest)) {
    if (rest.size() > 1 && rest[0] == '0') return false;  // 0755 stays a string
    u128 v = 0;
    if (accumulate(rest, 10, v)) {
      set_int(v);
      return true;
    }
  }
  static constexpr std::string_view kInf[] = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"};
  static constexpr std::string_view kNegInf[] = {"-.inf", "-.Inf", "-.INF"};
  static constexpr std::string_view kNan[] = {".nan", ".NaN", ".NAN"};
  for (auto w : kInf) {
    if (t == w) return n.kind = Kind::Float, n.real = HUGE_VAL, true;
  }
  for (auto w : kNegInf) {
    if (t == w) return n.kind = Kind::Float, n.real = -HUGE_VAL, true;
  }
  for (auto w : kNan) {
    if (t == w) return n.kind = Kind::Float, n.real = std::nan(""), true;
  }
  if (is_decimal_float(t)) {
    std::string copy(t);
    double v = std::strtod(copy.c_str(), nullptr);
    if (std::isfinite(v)) return n.kind = Kind::Float, n.real = v, true;
  }
  return false;
}

// The typing of a scalar without regard to its tag.
Node untagged(const Event& e) {
  Node n;
  n.mark = e.mark;
  n.tagged = !e.tag.empty();
  n.kind = Kind::String;
  n.text = e.value;
  if (e.style != ScalarStyle::Plain) return n;
  std::string_view t = e.value;
  if (t.empty() || is_null_word(t)) {
    n.kind = Kind::Null;
  } else if (is_true_word(t) || is_false_word(t)) {
    n.kind = Kind::Bool;
    n.boolean = is_true_word(t);
  } else {
    Node num;
    if (type_number(t, num)) {
      num.mark = n.mark;
      num.tagged = n.tagged;
      num.text = n.text;
      return num;
    }
  }
  return n;
}

Node collection(Kind kind, const Mark& at) {
  Node n;
  n.kind = kind;
  n.mark = at;
  return n;
}

std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, ec == std::errc() ? end : buf);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

bool same_key(const Node& a, const Node& b);

bool same_entries(const Node& a, const Node& b) {
  if (a.items.size() != b.items.size() || a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!same_key(a.items[i], b.items[i])) return false;
  }
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    if (!same_key(a.entries[i].first, b.entries[i].first) || !same_key(a.entries[i].second, b.entries[i].second)) {
      return false;
    }
  }
  return true;
}

bool same_key(const Node& a, const Node& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Null: return true;
    case Kind::Bool: return a.boolean == b.boolean;
    case Kind::Int:
    case Kind::BigInt: return a.negative == b.negative && a.magnitude == b.magnitude;
    case Kind::Float: return a.real == b.real;
    case Kind::String: return a.text == b.text;
    case Kind::Seq:
    case Kind::Map: return same_entries(a, b);
  }
  return false;
}

std::string duplicate_message(const Node& key) {
  switch (key.kind) {
    case Kind::String: return "duplicate entry with key " + debug_quote(key.text);
    case Kind::Null: return "duplicate entry with null key";
    case Kind::Bool: return std::string("duplicate entry with key `") + (key.boolean ? "true" : "false") + "`";
    case Kind::Int:
    case Kind::BigInt: return "duplicate entry with key " + key.int_text();
    case Kind::Float: return "duplicate entry with key " + float_text(key.real);
    case Kind::Seq:
    case Kind::Map: return "duplicate entry in YAML map";
  }
  return "duplicate entry in YAML map";
}

// A path segment for a key of a value tree.
std::string key_segment(const Node& key) {
  switch (key.kind) {
    case Kind::String: return key.text;
    case Kind::Bool: return key.boolean ? "true" : "false";
    case Kind::Int:
    case Kind::BigInt: return key.int_text();
    case Kind::Float: return float_text(key.real);
    default: return "?";
  }
}

}  // namespace

std::string Node::int_text() const { return (negative ? "-" : "") + u128_text(magnitude); }

std::string Node::describe() const {
  switch (kind) {
    case Kind::Null: return "unit value";
    case Kind::Bool: return serde::text::boolean(boolean);
    case Kind::Int: return serde::text::integer(int_text());
    case Kind::BigInt: return serde::text::integer(int_text()) + " as " + (negative ? "i128" : "u128");
    case Kind::Float: return serde::text::floating(float_text(real));
    case Kind::String: return "string " + debug_quote(text);
    case Kind::Seq: return "sequence";
    case Kind::Map: return "map";
  }
  return "map";
}

std::string position_text(const Mark& m) {
  if (m.index == 0) return {};
  return " at line " + std::to_string(m.line + 1) + " column " + std::to_string(m.column + 1);
}

Node typed_scalar(Reader& reader, const Event& e) {
  Node n = untagged(e);
  if (e.tag.empty()) return n;
  std::string_view t = e.value;
  auto refuse = [&](std::string_view expected) {
    reader.fail(serde::text::invalid_value(n.describe(), expected), e.mark);
  };
  if (e.tag == kTagBool) {
    if (!is_true_word(t) && !is_false_word(t)) refuse("a boolean");
    n.kind = Kind::Bool;
    n.boolean = is_true_word(t);
  } else if (e.tag == kTagInt) {
    Node num;
    if (!type_number(t, num) || (num.kind != Kind::Int && num.kind != Kind::BigInt)) refuse("an integer");
    num.mark = n.mark;
    num.tagged = true;
    num.text = n.text;
    n = num;
  } else if (e.tag == kTagFloat) {
    Node num;
    if (!type_number(t, num)) refuse("a float");
    if (num.kind != Kind::Float) {
      double mag = static_cast<double>(num.magnitude);
      num.real = num.negative ? -mag : mag;
      num.kind = Kind::Float;
    }
    num.mark = n.mark;
    num.tagged = true;
    num.text = n.text;
    n = num;
  } else if (e.tag == kTagNull) {
    if (!is_null_word(t)) refuse("null");
    n.kind = Kind::Null;
  }
  return n;
}

Node peek_node(Reader& r) {
  const Event& e = r.peek();
  if (e.kind == EventKind::SequenceStart) return collection(Kind::Seq, e.mark);
  if (e.kind == EventKind::MappingStart) return collection(Kind::Map, e.mark);
  return typed_scalar(r, e);
}

Reader::Reader(const Document& doc) : doc_(doc) {
  frames_.push_back({0, doc.events.size()});
  alias_budget_ = kAliasUsesPerEvent * doc.events.size();
}

bool Reader::at_end() {
  while (frames_.size() > 1 && frames_.back().pos >= frames_.back().stop) frames_.pop_back();
  return frames_.size() == 1 && frames_.back().pos >= frames_.back().stop;
}

const Event& Reader::peek() {
  for (;;) {
    if (at_end()) throw Failure{"unexpected end of document"};
    Frame& f = frames_.back();
    const Event& e = doc_.events[f.pos];
    if (e.kind != EventKind::Alias) return e;
    if (e.link == kNoAnchor) fail("unknown anchor", e.mark);
    if (++alias_uses_ > alias_budget_) throw Failure{"repetition limit exceeded"};
    ++f.pos;
    const Event& target = doc_.events[e.link];
    bool start = target.kind == EventKind::SequenceStart || target.kind == EventKind::MappingStart;
    frames_.push_back({e.link, (start ? target.link : e.link) + 1});
  }
}

void Reader::enter(const Event& e) {
  if (e.kind == EventKind::SequenceStart || e.kind == EventKind::MappingStart) {
    if (++depth_ > kMaxDepth) throw Failure{"recursion limit exceeded" + position_text(e.mark)};
  } else if (e.kind == EventKind::SequenceEnd || e.kind == EventKind::MappingEnd) {
    --depth_;
  }
}

const Event& Reader::next() {
  const Event& e = peek();
  ++frames_.back().pos;
  if (frames_.size() > 1 && ++replayed_ > kMaxReplayedEvents) throw Failure{"repetition limit exceeded"};
  enter(e);
  return e;
}

void Reader::skip() {
  std::size_t open = 0;
  do {
    if (at_end()) throw Failure{"unexpected end of document"};
    const Event& raw = doc_.events[frames_.back().pos];
    if (raw.kind == EventKind::Alias) {  // a skipped alias is not read again
      ++frames_.back().pos;
      continue;
    }
    const Event& e = next();
    if (e.kind == EventKind::SequenceStart || e.kind == EventKind::MappingStart) ++open;
    if (e.kind == EventKind::SequenceEnd || e.kind == EventKind::MappingEnd) --open;
  } while (open > 0);
}

void Reader::fail(std::string_view message, const Mark& at) const {
  std::string path;
  for (const std::string& seg : path_) {
    if (!path.empty() && (seg.empty() || seg[0] != '[')) path += '.';
    path += seg;
  }
  std::string out = path.empty() ? std::string() : path + ": ";
  out += message;
  out += position_text(at);
  throw Failure{std::move(out)};
}

void Reader::invalid_type(const Node& found, std::string_view expected, const Mark& at) const {
  fail(serde::text::invalid_type(found.describe(), expected), at);
}

Node Reader::read_tree(std::string_view any) { return build(any); }

Node Reader::build(std::string_view any) {
  const Event& e = next();
  switch (e.kind) {
    case EventKind::Scalar: {
      Node n = typed_scalar(*this, e);
      if (n.kind == Kind::BigInt) invalid_type(n, any, e.mark);
      return n;
    }
    case EventKind::SequenceStart: {
      Node n = collection(Kind::Seq, e.mark);
      n.tagged = !e.tag.empty();
      for (std::size_t i = 0; peek().kind != EventKind::SequenceEnd; ++i) {
        PathScope scope(*this, index_segment(i));
        n.items.push_back(build(any));
      }
      next();
      return n;
    }
    case EventKind::MappingStart: {
      Node n = collection(Kind::Map, e.mark);
      n.tagged = !e.tag.empty();
      std::unordered_set<std::string> string_keys;
      while (peek().kind != EventKind::MappingEnd) {
        Node key = build(any);
        bool duplicate = false;
        if (key.kind == Kind::String) {
          duplicate = !string_keys.insert(key.text).second;
        } else {
          for (const auto& [k, v] : n.entries) duplicate = duplicate || same_key(k, key);
        }
        if (duplicate) fail(duplicate_message(key), n.mark);
        PathScope scope(*this, key_segment(key));
        Node value = build(any);
        n.entries.emplace_back(std::move(key), std::move(value));
      }
      next();
      return n;
    }
    default:
      throw Failure{"unexpected YAML event"};
  }
}

bool is_null(Reader& r, const Event& e) {
  if (e.kind != EventKind::Scalar) return false;
  if (e.tag == kTagNull) {
    if (!is_null_word(e.value)) {
      r.fail(serde::text::invalid_value(untagged(e).describe(), "null"), e.mark);
    }
    return true;
  }
  return e.style == ScalarStyle::Plain && (e.value.empty() || is_null_word(e.value));
}

namespace {

Node describe_event(const Event& e) {
  if (e.kind == EventKind::SequenceStart) return collection(Kind::Seq, e.mark);
  if (e.kind == EventKind::MappingStart) return collection(Kind::Map, e.mark);
  return untagged(e);
}

}  // namespace

std::optional<std::string> read_text(Reader& r, bool optional) {
  const Event& e = r.peek();
  if (e.kind != EventKind::Scalar) r.invalid_type(describe_event(e), "a string", e.mark);
  if (optional && is_null(r, e)) {
    r.next();
    return std::nullopt;
  }
  return r.next().value;
}

std::optional<bool> read_bool(Reader& r, bool optional) {
  const Event& e = r.peek();
  if (e.kind == EventKind::Scalar) {
    if (optional && is_null(r, e)) {
      r.next();
      return std::nullopt;
    }
    if (e.style == ScalarStyle::Plain && (is_true_word(e.value) || is_false_word(e.value))) {
      return is_true_word(r.next().value);
    }
  }
  r.invalid_type(describe_event(e), "a boolean", e.mark);
}

bool read_list(Reader& r, bool optional, const std::function<void(std::size_t)>& element) {
  const Event& e = r.peek();
  if (e.kind == EventKind::Scalar && is_null(r, e)) {
    r.next();
    return !optional;
  }
  if (e.kind != EventKind::SequenceStart) r.invalid_type(describe_event(e), "a sequence", e.mark);
  r.next();
  for (std::size_t i = 0; r.peek().kind != EventKind::SequenceEnd; ++i) {
    PathScope scope(r, index_segment(i));
    element(i);
  }
  r.next();
  return true;
}

void read_record(Reader& r, std::string_view expectation, const std::vector<std::string_view>& listed,
                 const std::vector<std::string_view>& required,
                 const std::function<bool(const std::string&, const Mark&)>& on_key) {
  std::unordered_set<std::string_view> seen;
  if (r.at_end()) {  // a text without a document reads as an empty mapping
    for (std::string_view req : required) r.fail(serde::text::missing_field(req), Mark{});
    return;
  }
  const Event& start = r.peek();
  const Mark at = start.mark;
  if (start.kind == EventKind::Scalar && start.style == ScalarStyle::Plain && start.value.empty() &&
      start.tag.empty()) {
    r.next();  // an empty value: a record without keys
  } else if (start.kind != EventKind::MappingStart) {
    r.invalid_type(describe_event(start), expectation, at);
  } else {
    r.next();
    while (r.peek().kind != EventKind::MappingEnd) {
      const Event& key_event = r.peek();
      if (key_event.kind != EventKind::Scalar) r.invalid_type(describe_event(key_event), "field identifier", key_event.mark);
      const Mark key_mark = key_event.mark;
      std::string key = r.next().value;
      bool is_listed = false;
      for (std::string_view l : listed) {
        if (l == key) {
          is_listed = true;
          if (!seen.insert(l).second) r.fail(serde::text::duplicate_field(key), at);
        }
      }
      PathScope scope(r, key);
      if (!is_listed || !on_key(key, key_mark)) r.skip();
    }
    r.next();
  }
  for (std::string_view req : required) {
    if (!seen.count(req)) r.fail(serde::text::missing_field(req), at);
  }
}

namespace {

std::string element_text(Reader& r, const Node& n) {
  switch (n.kind) {
    case Kind::String: return n.text;
    case Kind::Bool: return n.boolean ? "true" : "false";
    case Kind::Int: return n.int_text();
    default: r.invalid_type(n, "a string", n.mark);
  }
}

}  // namespace

std::vector<std::string> tree_string_list(Reader& r, const Node& n) {
  std::vector<std::string> out;
  if (n.kind != Kind::Seq) {
    out.push_back(element_text(r, n));
    return out;
  }
  out.reserve(n.items.size());
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    PathScope scope(r, index_segment(i));
    out.push_back(element_text(r, n.items[i]));
  }
  return out;
}

std::string tree_string(Reader& r, const Node& n) {
  if (n.kind != Kind::String) r.invalid_type(n, "a string", n.mark);
  return n.text;
}

std::optional<std::vector<std::string>> read_string_list(Reader& r, bool optional) {
  const Event& e = r.peek();
  if (optional && is_null(r, e)) {
    r.next();
    return std::nullopt;
  }
  Node n = r.read_tree();
  return tree_string_list(r, n);
}

}  // namespace zoral::sigma::yaml
