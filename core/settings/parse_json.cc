#include <nlohmann/json.hpp>

#include "core/settings/parse.h"

namespace zoral::settings {
namespace {

// Builds the tree straight from the parser's events, so key order and repeated keys survive.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return put(Value()); }
  bool boolean(bool v) override { return put(Value(v)); }
  bool number_integer(number_integer_t v) override { return put(Value(static_cast<int64_t>(v))); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v <= static_cast<uint64_t>(INT64_MAX)) return put(Value(static_cast<int64_t>(v)));
    return put(Value(static_cast<uint64_t>(v)));
  }
  bool number_float(number_float_t v, const string_t&) override { return put(Value(static_cast<double>(v))); }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  bool binary(binary_t&) override { return put(Value()); }
  bool start_object(std::size_t) override {
    if (too_deep()) return false;
    stack_.push_back({Value(Table{}), {}});
    return true;
  }
  bool key(string_t& k) override {
    stack_.back().pending_key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    stack_.push_back({Value(Array{}), {}});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Value value;
    std::string pending_key;
  };

  // Kept out of line: inlined into the scalar callbacks, GCC 12 warns falsely about the variant.
  [[gnu::noinline]] bool put(Value&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (Table* t = stack_.back().value.get<Table>()) {
      t->emplace_back(std::move(stack_.back().pending_key), std::move(v));
    } else {
      stack_.back().value.get<Array>()->push_back(std::move(v));
    }
    return true;
  }
  bool too_deep() {
    if (stack_.size() < kMaxNesting) return false;
    error_ = "nesting deeper than " + std::to_string(kMaxNesting) + " levels";
    return true;
  }
  bool close() {
    Value done = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(done));
  }

  std::vector<Frame> stack_;
  Value root_;
  std::string error_;
};

}  // namespace

Result<Value> parse_json(std::string_view text, std::string_view origin) {
  TreeBuilder builder;
  bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  if (!ok) {
    std::string msg = builder.error().empty() ? "invalid JSON" : builder.error();
    return Error(ErrorKind::serde(SerdeError{msg + " in " + std::string(origin), 0, 0}));
  }
  return builder.take();
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : 99;
    if (n == 99 || i + n >= s.size()) return false;
    uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1f) : n == 2 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace zoral::settings
