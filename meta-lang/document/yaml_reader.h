// yaml_reader.h — reads the events of one YAML document the way the rule language's
// records expect: direct reads of texts, booleans and lists, and whole values read into a
// typed tree. It keeps the key path for messages and enforces the limits on nesting and
// on alias uses. Failures are thrown as yaml::Failure inside this library and become one
// YamlError at its entry points.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meta-lang/document/yaml_events.h"

namespace zoral::sigma::yaml {

struct Failure {
  std::string message;  // laid out with path and position
};

inline constexpr std::size_t kMaxDepth = 128;
inline constexpr std::size_t kAliasUsesPerEvent = 100;
// Events read again through aliases, in all: bounds the time and memory an aliased
// document can cost, whatever its alias count.
inline constexpr std::size_t kMaxReplayedEvents = 1'000'000;

enum class Kind : std::uint8_t { Null, Bool, Int, BigInt, Float, String, Seq, Map };

// A value read whole, plain scalars typed.
struct Node {
  Kind kind = Kind::Null;
  Mark mark;
  bool tagged = false;
  bool boolean = false;
  bool negative = false;
  unsigned __int128 magnitude = 0;  // Int and BigInt
  double real = 0;
  std::string text;  // String
  std::vector<Node> items;
  std::vector<std::pair<Node, Node>> entries;

  bool is_string() const { return kind == Kind::String; }
  // "boolean `true`", "integer `5`", "string \"x\"", "unit value", "sequence", "map".
  std::string describe() const;
  // An integer's decimal digits, with its sign.
  std::string int_text() const;
};

// The typing of one scalar as a value tree gives it (tags applied). Throws on a scalar that
// does not fit its core tag.
class Reader;
Node typed_scalar(Reader& reader, const Event& e);
// The typed description of the node that starts at the next event (not consumed).
Node peek_node(Reader& reader);

class Reader {
 public:
  explicit Reader(const Document& doc);

  // The next event with aliases followed (an alias reads as its anchored node).
  const Event& peek();
  const Event& next();
  // Consumes one whole node.
  void skip();
  // Reads one whole node into a tree; `any` names what an integer out of range was expected
  // to be ("any YAML value").
  Node read_tree(std::string_view any = "any YAML value");

  // Throws the message laid out with the current key path and the position.
  [[noreturn]] void fail(std::string_view message, const Mark& at) const;
  [[noreturn]] void invalid_type(const Node& found, std::string_view expected, const Mark& at) const;

  void push(std::string segment) { path_.push_back(std::move(segment)); }
  void pop() { path_.pop_back(); }
  bool at_end();

 private:
  struct Frame {
    std::size_t pos;
    std::size_t stop;
  };
  Node build(std::string_view any);
  void enter(const Event& e);

  const Document& doc_;
  std::vector<Frame> frames_;
  std::vector<std::string> path_;
  std::size_t depth_ = 0;
  std::size_t alias_uses_ = 0;
  std::size_t alias_budget_ = 0;
  std::size_t replayed_ = 0;
};

// Path segments go in and out with a scope.
class PathScope {
 public:
  PathScope(Reader& r, std::string segment) : r_(r) { r_.push(std::move(segment)); }
  ~PathScope() { r_.pop(); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

 private:
  Reader& r_;
};
inline std::string index_segment(std::size_t i) { return "[" + std::to_string(i) + "]"; }

// --- Direct reads, straight from the events ---

// The plain null words (and an empty plain value); a !!null tag on anything else throws.
bool is_null(Reader& r, const Event& e);
// A text: any scalar, as written. Lists and maps are refused ("a string"). With `optional`,
// a null reads as nullopt.
std::optional<std::string> read_text(Reader& r, bool optional);
// Only the plain words true/True/TRUE/false/False/FALSE; with `optional`, null is nullopt.
std::optional<bool> read_bool(Reader& r, bool optional);
// A YAML list; an empty value is an empty list; each element read by `element`.
// With `optional`, any null is nullopt.
bool read_list(Reader& r, bool optional, const std::function<void(std::size_t)>& element);
// A record: a mapping, or an empty plain value as a mapping without keys. `on_key` reads
// the value of one key (the key's text given) and returns false for a key the record does
// not list. `required` lists the keys that must be present, in order.
void read_record(Reader& r, std::string_view expectation, const std::vector<std::string_view>& listed,
                 const std::vector<std::string_view>& required,
                 const std::function<bool(const std::string&, const Mark&)>& on_key);

// --- Conversions of value trees ---

// One scalar or a list of them, each element turned into text.
std::vector<std::string> tree_string_list(Reader& r, const Node& n);
// A string (booleans and numbers refused).
std::string tree_string(Reader& r, const Node& n);
// A string list read straight from the events (the tree form of the value).
std::optional<std::vector<std::string>> read_string_list(Reader& r, bool optional);

// The position part of a message: empty at the first character of the text.
std::string position_text(const Mark& m);

}  // namespace zoral::sigma::yaml
