// peg.h — the machinery of the Suricata grammars: a parsing-expression parser over one text
// (ordered choice, greedy repetition, restore on failure) that builds a tree of named rules
// and remembers the furthest point at which a named rule failed, with the rules tried there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zoral::suricata::peg {

// One match of a named rule: its number, the bytes it matched, and the named rules inside it.
struct Node {
  int rule = 0;
  size_t begin = 0;
  size_t end = 0;
  std::vector<Node> children;

  std::string_view text(std::string_view input) const { return input.substr(begin, end - begin); }
};

// Why a text does not fit a grammar.
struct Failure {
  size_t position = 0;        // the furthest byte at which named rules were tried and failed
  std::vector<int> expected;  // those rules, ascending, each once
  size_t stopped = 0;         // the furthest byte that any step of the parse looked at and refused

  // "Suricata PEST error: expected a or b at 1:7 (text fits up to 1:9): "<input>"".
  std::string message(std::string_view input, const std::vector<std::string_view>& rule_names) const;
};

// Bracket groups nest at most this deep; a deeper text fails like any other malformed text.
inline constexpr int kMaxNesting = 64;

class Parser {
 public:
  enum class Kind {
    Normal,  // a node holding the nodes of the rules inside it
    Atomic,  // a node without children; the rules inside give no nodes and are never expected
  };

  explicit Parser(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  size_t position() const { return pos_; }
  bool at_end() const { return pos_ == text_.size(); }

  // A named rule: on success its node joins the current level; on failure the position and the
  // nodes are as before, and the failure is noted unless inside an atomic rule.
  template <class F>
  bool rule(int id, Kind kind, F&& body) {
    size_t start = pos_;
    size_t mark = nodes_.size();
    bool was_atomic = atomic_;
    if (kind == Kind::Atomic) atomic_ = true;
    bool ok = body();
    atomic_ = was_atomic;
    if (!ok) {
      pos_ = start;
      nodes_.resize(mark);
      if (!atomic_) note_failure(id, start);
      return false;
    }
    if (atomic_) {
      nodes_.resize(mark);
      return true;
    }
    Node node{id, start, pos_, {}};
    if (kind == Kind::Normal) {
      node.children.assign(std::make_move_iterator(nodes_.begin() + static_cast<std::ptrdiff_t>(mark)),
                           std::make_move_iterator(nodes_.end()));
    }
    nodes_.resize(mark);
    nodes_.push_back(std::move(node));
    return true;
  }

  // A sequence: all of it, or nothing (position and nodes restored).
  template <class F>
  bool sequence(F&& body) {
    size_t start = pos_;
    size_t mark = nodes_.size();
    if (body()) return true;
    pos_ = start;
    nodes_.resize(mark);
    return false;
  }

  // Zero or more: as many as match; a pass that matches nothing ends the repetition.
  template <class F>
  void repeat(F&& body) {
    for (;;) {
      size_t start = pos_;
      if (!body() || pos_ == start) return;
    }
  }

  // A bracket group one level deeper; fails without looking once the nesting limit is reached.
  template <class F>
  bool nested(F&& body) {
    if (depth_ >= kMaxNesting) return refuse();
    ++depth_;
    bool ok = body();
    --depth_;
    return ok;
  }

  bool literal(std::string_view s);
  bool literal(char c);
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  // Matches nothing, and only where `c` does not follow.
  bool unless(char c) { return !peek(c) || refuse(); }
  // One ASCII character for which `accept` is true.
  template <class P>
  bool ascii(P accept) {
    if (pos_ < text_.size() && accept(text_[pos_])) {
      ++pos_;
      return true;
    }
    return refuse();
  }
  bool white_space();  // one character with the White_Space property
  bool any_char();     // one character (an invalid byte counts as one)
  bool end_of_input();

  std::vector<Node> take_nodes() { return std::exchange(nodes_, {}); }
  Failure failure() const;

 private:
  bool refuse() {
    stopped_ = std::max(stopped_, pos_);
    return false;
  }
  void note_failure(int id, size_t at);

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<Node> nodes_;
  bool atomic_ = false;
  int depth_ = 0;
  size_t failed_at_ = 0;
  std::vector<int> failed_rules_;
  size_t stopped_ = 0;
};

// ASCII letters and digits.
inline bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace zoral::suricata::peg
