// erased_reader.h — the type-erased reading protocol through which packed messages are read
// from self-describing input (JSON, or the registry's buffered value tree): readers
// (`ErasedVisitor`) that take one input shape each, sources (`ErasedSource`) that offer what
// they hold, cursors over maps, sequences and variants, and `ErasedAny`, a value tagged with
// the fingerprint of its type. One descriptor-driven reader serves every message.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <google/protobuf/message.h>

namespace zoral::protos {

// Ends the process: a reader used twice or a value taken out as another type. The
// sources and readers of this layer never cause it; it guards their contracts.
[[noreturn]] void erased_fault(const char* what);

// The identity of a value's type: a kind tag and, for schema types, the descriptor.
struct Fingerprint {
  uint64_t tag = 0;
  uint64_t type = 0;
  bool operator==(const Fingerprint&) const = default;
};

// One value of any type together with its type's fingerprint. Values of at most 16 bytes
// (alignment at most 8) stay inline; larger ones are moved to the heap once.
class ErasedAny {
 public:
  template <class T>
  static ErasedAny make(T value, Fingerprint fp) {
    ErasedAny a;
    a.fp_ = fp;
    if constexpr (kInline<T>) {
      ::new (static_cast<void*>(a.storage_)) T(std::move(value));
    } else {
      T* heap = new T(std::move(value));
      std::memcpy(a.storage_, &heap, sizeof heap);
    }
    a.ops_ = ops_for<T>();
    return a;
  }

  ErasedAny(ErasedAny&& o) noexcept { steal(o); }
  ErasedAny& operator=(ErasedAny&& o) noexcept {
    if (this != &o) {
      reset();
      steal(o);
    }
    return *this;
  }
  ~ErasedAny() { reset(); }

  const Fingerprint& fingerprint() const { return fp_; }

  // Moves the value out; a fingerprint other than the value's own is a fault.
  template <class T>
  T take(Fingerprint expected) && {
    if (ops_ == nullptr || !(expected == fp_)) erased_fault("value taken out as another type");
    T* p = ptr<T>();
    T out(std::move(*p));
    reset();
    return out;
  }

 private:
  template <class T>
  static constexpr bool kInline =
      sizeof(T) <= 16 && alignof(T) <= 8 && std::is_nothrow_move_constructible_v<T>;

  struct Ops {
    void (*release)(ErasedAny&);
    void (*move)(ErasedAny& to, ErasedAny& from);
  };
  template <class T>
  static void release_impl(ErasedAny& a) {
    if constexpr (kInline<T>) a.ptr<T>()->~T();
    else delete a.ptr<T>();
  }
  template <class T>
  static void move_impl(ErasedAny& to, ErasedAny& from) {
    if constexpr (kInline<T>) {
      ::new (static_cast<void*>(to.storage_)) T(std::move(*from.ptr<T>()));
      from.ptr<T>()->~T();
    } else {
      std::memcpy(to.storage_, from.storage_, sizeof from.storage_);
    }
  }
  template <class T>
  static const Ops* ops_for() {
    static constexpr Ops ops{&release_impl<T>, &move_impl<T>};
    return &ops;
  }

  ErasedAny() = default;
  template <class T>
  T* ptr() {
    if constexpr (kInline<T>) {
      return std::launder(reinterpret_cast<T*>(storage_));
    } else {
      T* heap;
      std::memcpy(&heap, storage_, sizeof heap);
      return heap;
    }
  }
  void reset() {
    if (ops_ != nullptr) ops_->release(*this);
    ops_ = nullptr;
  }
  void steal(ErasedAny& o) {
    fp_ = o.fp_;
    ops_ = o.ops_;
    if (ops_ != nullptr) ops_->move(*this, o);
    o.ops_ = nullptr;
  }

  const Ops* ops_ = nullptr;
  alignas(8) unsigned char storage_[16] = {};
  Fingerprint fp_;
};

// The error of every reader and source: its kind and parts kept apart, so a layer can
// re-raise it in its own terms; `message()` gives the text.
struct ErasedError {
  enum class Kind : uint8_t {
    Custom, InvalidType, InvalidValue, InvalidLength, UnknownVariant, UnknownField, MissingField, DuplicateField,
  };
  Kind kind = Kind::Custom;
  std::string found;      // the shape found, the name found, the field name or the custom text
  std::string expected;   // the expecting text
  uint64_t count = 0;     // invalid length
  std::vector<std::string> names;  // unknown variant or field: the valid names

  static ErasedError custom(std::string text);
  static ErasedError invalid_type(std::string found, std::string expected);
  static ErasedError invalid_value(std::string found, std::string expected);
  static ErasedError invalid_length(uint64_t count, std::string expected);
  static ErasedError unknown_variant(std::string_view name, std::span<const std::string_view> variants);
  static ErasedError missing_field(std::string_view field);
  static ErasedError duplicate_field(std::string_view field);

  std::string message() const;
};

using ErasedResult = std::variant<ErasedAny, ErasedError>;
// A cursor step: a value, an error, or nothing at the end.
using ErasedStep = std::optional<ErasedResult>;

// How a refused shape is written: "integer `5`", "floating point `2.5`", "string \"a\"".
std::string shape_bool(bool v);
std::string shape_integer(int64_t v);
std::string shape_unsigned(uint64_t v);
std::string shape_float(double v);
std::string shape_string(std::string_view v);

class ErasedVisitor;
class ErasedSource;

// The reader entry of one type: which source operation reads it, with which reader.
class ErasedValueReader {
 public:
  virtual ~ErasedValueReader() = default;
  virtual ErasedResult read_from(ErasedSource& source) = 0;
};

class ErasedMapCursor {
 public:
  virtual ~ErasedMapCursor() = default;
  virtual ErasedStep next_key(ErasedValueReader& key) = 0;
  virtual ErasedResult next_value(ErasedValueReader& value) = 0;
  virtual std::optional<size_t> length_hint() const { return std::nullopt; }
};

class ErasedSeqCursor {
 public:
  virtual ~ErasedSeqCursor() = default;
  virtual ErasedStep next_element(ErasedValueReader& element) = 0;
  virtual std::optional<size_t> length_hint() const { return std::nullopt; }
};

class ErasedEnumCursor {
 public:
  virtual ~ErasedEnumCursor() = default;
  virtual ErasedResult variant(ErasedValueReader& name) = 0;
  virtual ErasedResult content(ErasedValueReader& content) = 0;
};

// A one-shot reader. The public operations take its state and hand the input on to the
// protected hooks; narrower integers, a 32-bit float, a character and the borrowed and
// owned forms arrive at the hook of their kind. A hook not overridden refuses the shape.
class ErasedVisitor {
 public:
  virtual ~ErasedVisitor() = default;

  // Writes the expecting text; allowed any number of times before the reader is used.
  void describe_expected(std::string& sink) const {
    if (!present_) erased_fault("reader described after use");
    expecting(sink);
  }
  std::string expected_text() const;

  ErasedResult on_bool(bool v) { return take(), visit_bool(v); }
  ErasedResult on_i8(int8_t v) { return take(), visit_i64(v); }
  ErasedResult on_i16(int16_t v) { return take(), visit_i64(v); }
  ErasedResult on_i32(int32_t v) { return take(), visit_i64(v); }
  ErasedResult on_i64(int64_t v) { return take(), visit_i64(v); }
  ErasedResult on_i128(__int128 v) { return take(), visit_i128(v); }
  ErasedResult on_u8(uint8_t v) { return take(), visit_u64(v); }
  ErasedResult on_u16(uint16_t v) { return take(), visit_u64(v); }
  ErasedResult on_u32(uint32_t v) { return take(), visit_u64(v); }
  ErasedResult on_u64(uint64_t v) { return take(), visit_u64(v); }
  ErasedResult on_u128(unsigned __int128 v) { return take(), visit_u128(v); }
  ErasedResult on_f32(float v) { return take(), visit_f64(v); }
  ErasedResult on_f64(double v) { return take(), visit_f64(v); }
  ErasedResult on_char(char32_t c);
  ErasedResult on_str(std::string_view v) { return take(), visit_str(v); }
  ErasedResult on_borrowed_str(std::string_view v) { return take(), visit_str(v); }
  ErasedResult on_owned_str(std::string v) { return take(), visit_owned_str(std::move(v)); }
  ErasedResult on_bytes(std::string_view v) { return take(), visit_bytes(v); }
  ErasedResult on_borrowed_bytes(std::string_view v) { return take(), visit_bytes(v); }
  ErasedResult on_owned_bytes(std::string v) { return take(), visit_bytes(v); }
  ErasedResult on_none() { return take(), visit_none(); }
  ErasedResult on_some(ErasedSource& inner) { return take(), visit_some(inner); }
  ErasedResult on_unit() { return take(), visit_unit(); }
  ErasedResult on_newtype(ErasedSource& inner) { return take(), visit_newtype(inner); }
  ErasedResult on_sequence(ErasedSeqCursor& seq) { return take(), visit_sequence(seq); }
  ErasedResult on_map(ErasedMapCursor& map) { return take(), visit_map(map); }
  ErasedResult on_enum(ErasedEnumCursor& e) { return take(), visit_enum(e); }

 protected:
  virtual void expecting(std::string& sink) const = 0;
  ErasedError refuse(std::string found) const;

  virtual ErasedResult visit_bool(bool v) { return refuse(shape_bool(v)); }
  virtual ErasedResult visit_i64(int64_t v) { return refuse(shape_integer(v)); }
  virtual ErasedResult visit_u64(uint64_t v) { return refuse(shape_unsigned(v)); }
  virtual ErasedResult visit_i128(__int128 v);
  virtual ErasedResult visit_u128(unsigned __int128 v);
  virtual ErasedResult visit_f64(double v) { return refuse(shape_float(v)); }
  virtual ErasedResult visit_str(std::string_view v) { return refuse(shape_string(v)); }
  virtual ErasedResult visit_owned_str(std::string v) { return visit_str(v); }
  virtual ErasedResult visit_bytes(std::string_view) { return refuse("byte array"); }
  virtual ErasedResult visit_none() { return refuse("Option value"); }
  virtual ErasedResult visit_some(ErasedSource&) { return refuse("Option value"); }
  virtual ErasedResult visit_unit() { return refuse("unit value"); }
  virtual ErasedResult visit_newtype(ErasedSource&) { return refuse("newtype struct"); }
  virtual ErasedResult visit_sequence(ErasedSeqCursor&) { return refuse("sequence"); }
  virtual ErasedResult visit_map(ErasedMapCursor&) { return refuse("map"); }
  virtual ErasedResult visit_enum(ErasedEnumCursor&) { return refuse("enum"); }

 private:
  void take() {
    if (!present_) erased_fault("reader used twice");
    present_ = false;
  }
  bool present_ = true;
};

// A source of one value. `read_any` offers the value in the shape it holds; the other
// operations say what the reader wants, which a source may use to interpret its input
// (an absent value for an option, a variant for an enum). By default they offer the value
// as it is and let the reader refuse it.
class ErasedSource {
 public:
  virtual ~ErasedSource() = default;
  virtual ErasedResult read_any(ErasedVisitor& v) = 0;
  virtual ErasedResult read_struct(std::string_view /*name*/, std::span<const std::string_view> /*keys*/,
                                   ErasedVisitor& v) {
    return read_any(v);
  }
  virtual ErasedResult read_enum(std::string_view /*name*/, std::span<const std::string_view> /*variants*/,
                                 ErasedVisitor& v) {
    return read_any(v);
  }
  virtual ErasedResult read_option(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_seq(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_identifier(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_ignored(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_string(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_str(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_bool(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_i32(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_i64(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_u8(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_u32(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_u64(ErasedVisitor& v) { return read_any(v); }
  virtual ErasedResult read_f64(ErasedVisitor& v) { return read_any(v); }
};

// ---- the readers of the schema's types

// The fingerprint of a built message of this type.
Fingerprint message_fingerprint(const google::protobuf::Descriptor* descriptor);

// The reader entry of one message type (read through `read_struct`, or the well-known
// type's own form); its value is a std::unique_ptr<google::protobuf::Message>. Null for a
// type without an engine form.
std::unique_ptr<ErasedValueReader> message_entry(const google::protobuf::Descriptor* descriptor);

// Reads one message of the type from the source.
std::variant<std::unique_ptr<google::protobuf::Message>, ErasedError> read_erased(
    const google::protobuf::Descriptor* descriptor, ErasedSource& source);

// The message's key list: the record order's names, oneofs last.
std::span<const std::string_view> message_keys(const google::protobuf::Descriptor* descriptor);

// A reader that consumes any value and keeps nothing ("anything at all").
std::unique_ptr<ErasedVisitor> make_skip_reader();

}  // namespace zoral::protos
