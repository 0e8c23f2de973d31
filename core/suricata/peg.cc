#include "core/suricata/peg.h"

#include "core/error/debug_text.h"
#include "core/suricata/text.h"

namespace zoral::suricata::peg {
namespace {

// "line:column", both from 1, the column counted in characters.
std::string line_column(std::string_view input, size_t at) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < at && i < input.size(); i += char_length_at(input, i)) {
    if (input[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

}  // namespace

bool Parser::literal(std::string_view s) {
  if (text_.substr(pos_).starts_with(s)) {
    pos_ += s.size();
    return true;
  }
  return refuse();
}

bool Parser::literal(char c) {
  if (peek(c)) {
    ++pos_;
    return true;
  }
  return refuse();
}

bool Parser::white_space() {
  if (size_t n = white_space_at(text_, pos_)) {
    pos_ += n;
    return true;
  }
  return refuse();
}

bool Parser::any_char() {
  if (pos_ >= text_.size()) return refuse();
  pos_ += char_length_at(text_, pos_);
  return true;
}

bool Parser::end_of_input() { return at_end() || refuse(); }

void Parser::note_failure(int id, size_t at) {
  if (at > failed_at_ || failed_rules_.empty()) {
    failed_at_ = at;
    failed_rules_ = {id};
  } else if (at == failed_at_ && std::find(failed_rules_.begin(), failed_rules_.end(), id) == failed_rules_.end()) {
    failed_rules_.push_back(id);
  }
}

Failure Parser::failure() const {
  Failure f{failed_at_, failed_rules_, std::max(stopped_, failed_at_)};
  std::sort(f.expected.begin(), f.expected.end());
  return f;
}

std::string Failure::message(std::string_view input, const std::vector<std::string_view>& rule_names) const {
  std::string out = "Suricata PEST error: expected ";
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) out += i + 1 == expected.size() ? " or " : ", ";
    auto id = static_cast<size_t>(expected[i]);
    out += id < rule_names.size() ? rule_names[id] : std::string_view("?");
  }
  if (expected.empty()) out += "nothing";
  out += " at " + line_column(input, position);
  if (stopped > position) out += " (text fits up to " + line_column(input, stopped) + ")";
  out += ": " + debug_quote(input);
  return out;
}

}  // namespace zoral::suricata::peg
