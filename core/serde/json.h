// json.h — the record codec's own JSON tokenizer and compact writer. The
// syntax error texts and their line/column positions are fixed by the stored
// files and replies that other programs read, so they are produced here rather
// than by a general JSON library.
#pragma once

#include <string>
#include <string_view>

#include "core/serde/error.h"
#include "core/serde/value.h"

namespace zoral::serde {

// Parses one JSON document (white space around it allowed). Nesting is limited
// to 127 levels. Errors carry their byte index; see with_position().
Result<Value> parse_json(std::string_view text);

// "<message> at line L column C" for an error that carries a byte index into
// `text`; the message unchanged otherwise.
std::string with_position(const Error& e, std::string_view text);

// Compact writers of single tokens.
void write_string(std::string& out, std::string_view s);
void write_u64(std::string& out, std::uint64_t v);
void write_i64(std::string& out, std::int64_t v);
// Floats: the shortest digits that read back as the same value of the type, always with a
// fraction or an exponent ("1.0", "0.25", "1e20", "1.5e-7"), non-finite values as null.
void write_f64(std::string& out, double v);
void write_f32(std::string& out, float v);
// Compact text of a whole tree, members in the order they are held.
void write_value(std::string& out, const Value& v);
std::string to_json(const Value& v);

// A float as the error texts show it: shortest form that reads back, never an
// exponent; `keep_point` writes a whole value as "1.0" rather than "1".
std::string float_text(double v, bool keep_point);

}  // namespace zoral::serde
