#include "proto/filter/lexer.h"

#include "proto/filter/unicode.h"

namespace filter::querystring {

const char* TokenName(TokenType t) {
  switch (t) {
    case TokenType::kEnd: return "$end";
    case TokenType::kError: return "error";
    case TokenType::kUnknown: return "$unk";
    case TokenType::tSTRING: return "tSTRING";
    case TokenType::tPHRASE: return "tPHRASE";
    case TokenType::tNUMBER: return "tNUMBER";
    case TokenType::tAND: return "tAND";
    case TokenType::tOR: return "tOR";
    case TokenType::tNOT: return "tNOT";
    case TokenType::tTO: return "tTO";
    case TokenType::tPLUS: return "tPLUS";
    case TokenType::tMINUS: return "tMINUS";
    case TokenType::tCOLON: return "tCOLON";
    case TokenType::tLEFTBRACKET: return "tLEFTBRACKET";
    case TokenType::tRIGHTBRACKET: return "tRIGHTBRACKET";
    case TokenType::tLEFTRANGE: return "tLEFTRANGE";
    case TokenType::tRIGHTRANGE: return "tRIGHTRANGE";
    case TokenType::tGREATER: return "tGREATER";
    case TokenType::tLESS: return "tLESS";
    case TokenType::tEQUAL: return "tEQUAL";
  }
  return "$unk";
}

namespace {

bool IsEscapable(char32_t c) {
  switch (c) {
    case '+': case '-': case '=': case '&': case '|': case '>': case '<': case '!':
    case '(': case ')': case '{': case '}': case '[': case ']': case '^': case '~':
    case '*': case '?': case ':': case '\\': case '/': case '"': case ' ':
      return true;
    default:
      return false;
  }
}

bool IsSingleCharOp(char32_t c) {
  switch (c) {
    case '(': case ')': case '+': case '-': case ':': case '<': case '=': case '>': case '[': case ']':
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<Token> Lexer::Next() {
  for (;;) {
    if (have_next_) {
      have_next_ = false;
      return std::move(next_);
    }
    if (curr_state_ == State::kNone) return Token{TokenType::kEnd, {}};
    if (curr_consumed_) {
      if (pos_ < in_.size()) {
        next_rune_ = NextRune(in_, &pos_);
      } else {
        next_rune_ = 0;
        at_eof_ = true;
      }
    }
    Step step{};
    switch (curr_state_) {
      case State::kStart: step = Start(next_rune_, at_eof_); break;
      case State::kSingleCharOp: step = SingleCharOp(); break;
      case State::kInPhrase: {
        auto r = InPhrase(next_rune_, at_eof_);
        if (!r) return r.error();
        step = *r;
        break;
      }
      case State::kInNumOrStr: step = InNumOrStr(next_rune_, at_eof_); break;
      case State::kInStr: step = InStr(next_rune_, at_eof_); break;
      case State::kNone: break;
    }
    curr_state_ = step.next;
    curr_consumed_ = step.consumed;
  }
}

void Lexer::Reset() {
  buf_.clear();
  in_escape_ = false;
  seen_dot_ = false;
}

void Lexer::Escape(char32_t c) {
  if (!IsEscapable(c)) buf_.push_back('\\');
  AppendRune(&buf_, c);
  in_escape_ = false;
}

void Lexer::Finish(TokenType t, bool with_text) {
  next_.type = t;
  next_.text = with_text ? buf_ : std::string();
  have_next_ = true;
}

void Lexer::FinishWord() {
  if (buf_ == "AND" || buf_ == "and") Finish(TokenType::tAND, false);
  else if (buf_ == "OR" || buf_ == "or") Finish(TokenType::tOR, false);
  else if (buf_ == "NOT" || buf_ == "not") Finish(TokenType::tNOT, false);
  else if (buf_ == "TO" || buf_ == "to") Finish(TokenType::tTO, false);
  else Finish(TokenType::tSTRING, true);
}

Lexer::Step Lexer::Start(char32_t c, bool eof) {
  if (eof) return {State::kNone, true};
  if (in_escape_) {
    Escape(c);
    return {State::kInStr, true};
  }
  if (c == '"') return {State::kInPhrase, true};
  if (IsSingleCharOp(c)) {
    AppendRune(&buf_, c);
    return {State::kSingleCharOp, true};
  }
  if (c == '\\') {
    in_escape_ = true;
    return {State::kStart, true};
  }
  if (IsDecimalDigit(c)) {
    AppendRune(&buf_, c);
    return {State::kInNumOrStr, true};
  }
  if (IsWhiteSpace(c)) {
    Reset();
    return {State::kStart, true};
  }
  AppendRune(&buf_, c);
  return {State::kInStr, true};
}

Lexer::Step Lexer::SingleCharOp() {
  TokenType t = TokenType::kUnknown;
  switch (buf_.empty() ? 0 : buf_[0]) {
    case '(': t = TokenType::tLEFTBRACKET; break;
    case ')': t = TokenType::tRIGHTBRACKET; break;
    case '+': t = TokenType::tPLUS; break;
    case '-': t = TokenType::tMINUS; break;
    case ':': t = TokenType::tCOLON; break;
    case '<': t = TokenType::tLESS; break;
    case '=': t = TokenType::tEQUAL; break;
    case '>': t = TokenType::tGREATER; break;
    case '[': t = TokenType::tLEFTRANGE; break;
    case ']': t = TokenType::tRIGHTRANGE; break;
  }
  Finish(t, false);
  Reset();
  return {State::kStart, false};
}

Result<Lexer::Step> Lexer::InPhrase(char32_t c, bool eof) {
  if (eof) return Error("unterminated quote");
  if (in_escape_) {
    Escape(c);
    return Step{State::kInPhrase, true};
  }
  if (c == '"') {
    Finish(TokenType::tPHRASE, true);
    Reset();
    return Step{State::kStart, true};
  }
  if (c == '\\') {
    in_escape_ = true;
    return Step{State::kInPhrase, true};
  }
  AppendRune(&buf_, c);
  return Step{State::kInPhrase, true};
}

Lexer::Step Lexer::InNumOrStr(char32_t c, bool eof) {
  bool space = c == ' ' && !in_escape_;
  if (eof || space || c == ')' || c == ']') {
    Finish(TokenType::tNUMBER, true);
    Reset();
    return {State::kStart, eof || space};
  }
  if (in_escape_) {
    Escape(c);
    return {State::kInStr, true};
  }
  if (c == '\\') {
    in_escape_ = true;
    return {State::kInNumOrStr, true};
  }
  if (c == '.' && !seen_dot_) {
    seen_dot_ = true;
    buf_.push_back('.');
    return {State::kInNumOrStr, true};
  }
  AppendRune(&buf_, c);
  return {IsDecimalDigit(c) ? State::kInNumOrStr : State::kInStr, true};
}

Lexer::Step Lexer::InStr(char32_t c, bool eof) {
  bool space = c == ' ' && !in_escape_;
  if (eof || space || (!in_escape_ && (c == ')' || c == ':' || c == ']'))) {
    FinishWord();
    Reset();
    return {State::kStart, eof || space};
  }
  if (in_escape_) {
    Escape(c);
    return {State::kInStr, true};
  }
  if (c == '\\') {
    in_escape_ = true;
    return {State::kInStr, true};
  }
  AppendRune(&buf_, c);
  return {State::kInStr, true};
}

}  // namespace filter::querystring
