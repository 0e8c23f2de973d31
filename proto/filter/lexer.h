// lexer.h — splits one query into tokens, a state machine over its characters.
#pragma once

#include <string>
#include <string_view>

#include "proto/filter/result.h"

namespace filter::querystring {

// Numbered in the order that lists of expected tokens follow.
enum class TokenType {
  kEnd = 1,  // "$end"
  kError,
  kUnknown,
  tSTRING,
  tPHRASE,
  tNUMBER,
  tAND,
  tOR,
  tNOT,
  tTO,
  tPLUS,
  tMINUS,
  tCOLON,
  tLEFTBRACKET,
  tRIGHTBRACKET,
  tLEFTRANGE,
  tRIGHTRANGE,
  tGREATER,
  tLESS,
  tEQUAL,
};

// The token's name as syntax errors show it.
const char* TokenName(TokenType t);

struct Token {
  TokenType type = TokenType::kEnd;
  std::string text;  // words, phrases and numbers only
};

class Lexer {
 public:
  explicit Lexer(std::string_view input) : in_(input) {}
  // The next token; an error aborts the parse ("unterminated quote").
  Result<Token> Next();

 private:
  enum class State { kNone, kStart, kSingleCharOp, kInPhrase, kInNumOrStr, kInStr };
  struct Step {
    State next;
    bool consumed;
  };

  Step Start(char32_t c, bool eof);
  Step SingleCharOp();
  Result<Step> InPhrase(char32_t c, bool eof);
  Step InNumOrStr(char32_t c, bool eof);
  Step InStr(char32_t c, bool eof);
  void Escape(char32_t c);
  void Reset();
  void Finish(TokenType t, bool with_text);
  void FinishWord();

  std::string_view in_;
  size_t pos_ = 0;
  std::string buf_;
  State curr_state_ = State::kStart;
  bool curr_consumed_ = true;
  bool in_escape_ = false;
  bool seen_dot_ = false;
  bool have_next_ = false;
  Token next_;
  char32_t next_rune_ = 0;
  bool at_eof_ = false;
};

}  // namespace filter::querystring
