// extractor.h — reads one field of any protocol-buffer message, named by a
// dotted path of declared field names («data.file_read.target.path»).
//
// A lookup can go through a cacher: the prebuilt access index turns every leaf
// path of a message type into field positions once, so a lookup per event is a
// table probe and one reflection read per path element; the key-map cacher
// remembers lookups made on one message. Paths through repeated or map fields
// have no value.
#pragma once

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <typeinfo>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace filter::kql {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Field kinds by their standard numbers.
enum FieldKind : int {
  kKindInt64 = 3,
  kKindUint64 = 4,
  kKindInt32 = 5,
  kKindString = 9,
  kKindMessage = 11,
  kKindUint32 = 13,
  kKindSint32 = 17,
  kKindSint64 = 18,
};

// The value of one singular field in one message; read when asked.
struct FieldValue {
  const Message* message = nullptr;
  const FieldDescriptor* field = nullptr;
  // The message's reflection when already known (saves a lookup per read).
  const google::protobuf::Reflection* reflection = nullptr;

  const google::protobuf::Reflection* Refl() const { return reflection ? reflection : message->GetReflection(); }

  int Kind() const { return field ? static_cast<int>(field->type()) : 0; }
  // The six integer kinds as a signed 64-bit number (unsigned ones by their
  // bits); every other kind reads 0.
  int64_t Int() const;
  // A string field's text; `scratch` backs it when the runtime must copy.
  const std::string& Text(std::string* scratch) const;
  const Message& AsMessage() const;
  std::string DebugString() const;
};

struct CachedValue {
  bool isValid = false;
  FieldValue Value;
  int Kind = 0;
  bool IsValid() const { return isValid; }
};

inline constexpr CachedValue cacheMiss{};

inline size_t PathHash(std::string_view path) { return std::hash<std::string_view>{}(path); }

class ProtoExtractor;

class ProtoExtractorOption {
 public:
  virtual ~ProtoExtractorOption() = default;
  virtual void Apply(ProtoExtractor& e) const = 0;
};

class Cacher {
 public:
  virtual ~Cacher() = default;
  // The answer for `path` (its PathHash is `hash`) and whether the cacher holds one.
  virtual std::pair<CachedValue, bool> Get(std::string_view path, size_t hash, const Message& msg) const = 0;
  // Whether the value was stored.
  virtual bool Cache(std::string_view path, const CachedValue& value) const = 0;
};

class ProtoExtractorWithDebugLogs : public ProtoExtractorOption {
 public:
  void Apply(ProtoExtractor& e) const override;
};

// An index of the leaf paths of one message type. Read-only once built, so
// any number of threads may share it.
class PrebuiltAccessCacher : public Cacher, public ProtoExtractorOption {
 public:
  // Indexes every non-message field reachable through message fields. A type
  // that is already being indexed further up the path is not entered again,
  // so recursive types end.
  void Build(const Message& msg);

  std::pair<CachedValue, bool> Get(std::string_view path, size_t hash, const Message& msg) const override;
  bool Cache(std::string_view, const CachedValue&) const override { return false; }
  CachedValue Access(const std::vector<int>& positions, const Message& msg) const;
  void Apply(ProtoExtractor& e) const override;

  size_t size() const { return entries_.size(); }
  // The positions indexed for `path`, or null.
  const std::vector<int>* Positions(std::string_view path) const;

 private:
  struct Entry {
    std::string path;
    size_t hash;
    std::vector<int> positions;
    std::vector<const FieldDescriptor*> fields;
    bool through_list;  // a repeated or map field on the way: never a value
    bool defaults;      // a field on the way declares a default
    // The reflection of each message on the way, for messages of the
    // generated class the index was built from.
    std::vector<const google::protobuf::Reflection*> reflections;
  };
  void Index(const Descriptor* type, std::string& path, std::vector<int>& positions,
             std::vector<const FieldDescriptor*>& fields, std::vector<const Descriptor*>& open);
  const Entry* Find(std::string_view path, size_t hash) const;
  CachedValue AccessEntry(const Entry& e, const Message& msg) const;

  const Descriptor* type_ = nullptr;
  // Set when the index was built from a generated class: messages of that
  // class share one reflection per type on every path.
  const std::type_info* generated_class_ = nullptr;
  std::vector<Entry> entries_;
  std::vector<int32_t> slots_;  // open addressing over entries_, -1 empty
};

// Remembers lookups on one message; one thread, and never beyond that message.
class KeyMapCacher : public Cacher, public ProtoExtractorOption {
 public:
  std::pair<CachedValue, bool> Get(std::string_view path, size_t hash, const Message& msg) const override;
  bool Cache(std::string_view path, const CachedValue& value) const override;
  void Apply(ProtoExtractor& e) const override;

 private:
  mutable std::unordered_map<std::string, CachedValue> cache_;
};

struct Extracted {
  FieldValue value;
  int kind = 0;
  bool found = false;
};

enum class CheckError { kNone, FieldNotFound, FieldNotAMessage, FieldNotABaseType };
const char* CheckErrorText(CheckError e);  // "field not found", "not a message", "not a field"

struct CheckResult {
  std::string rest;
  CheckError error = CheckError::kNone;
};

class ProtoExtractor {
 public:
  static constexpr int initialDepth = 0;

  explicit ProtoExtractor(const Message& msg) : msg_(&msg) {}

  Extracted ExtractValue(std::string_view path) { return ExtractValue(path, PathHash(path)); }
  Extracted ExtractValue(std::string_view path, size_t hash);
  CheckResult Check(std::string_view path) const;

  const Message& msg() const { return *msg_; }
  int depth() const { return depth_; }
  bool debug() const { return optDebug_; }
  const Cacher* cacher() const { return cacher_; }

 private:
  friend class ProtoExtractorWithDebugLogs;
  friend class PrebuiltAccessCacher;
  friend class KeyMapCacher;

  template <class... Args>
  void Line(bool warn, fmt::format_string<Args...> format, Args&&... args) const;

  const Message* msg_;
  int depth_ = initialDepth;
  bool optDebug_ = false;
  const Cacher* cacher_ = nullptr;
};

// An extractor over `msg` with the options applied in order.
template <class... Options>
ProtoExtractor NewProtoExtractor(const Message& msg, const Options&... options) {
  ProtoExtractor e(msg);
  (options.Apply(e), ...);
  return e;
}

}  // namespace filter::kql
