#include <yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <cerrno>

#include "core/settings/parse.h"

namespace zoral::settings {
namespace {

// Aliases copy their anchor's tree; this bound keeps a small file from expanding without end.
constexpr size_t kMaxNodes = 1'000'000;

bool is_int(std::string_view s) {
  if (s.empty()) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

Value plain_scalar(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value();
  if (s == "true" || s == "True" || s == "TRUE") return Value(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value(false);
  if (is_int(s)) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == 0 && *end == '\0') return Value(static_cast<int64_t>(v));
    if (s[0] != '-') {
      errno = 0;
      unsigned long long u = std::strtoull(s.c_str(), &end, 10);
      if (errno == 0 && *end == '\0') return Value(static_cast<uint64_t>(u));
    }
    return Value(s);
  }
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str() + 2, &end, s[1] == 'x' ? 16 : 8);
    if (errno == 0 && *end == '\0') return Value(static_cast<int64_t>(v));
  }
  if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf") return Value(HUGE_VAL);
  if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return Value(-HUGE_VAL);
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return Value(std::nan(""));
  bool numeric_chars = s.find_first_not_of("0123456789+-.eE") == std::string::npos &&
                       s.find_first_of("0123456789") != std::string::npos;
  if (numeric_chars) {
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (*end == '\0') return Value(d);
  }
  return Value(s);
}

size_t count_nodes(const Value& v) {
  size_t n = 1;
  if (auto a = v.get<Array>()) {
    for (const auto& e : *a) n += count_nodes(e);
  } else if (auto t = v.get<Table>()) {
    for (const auto& e : *t) n += count_nodes(e.second);
  }
  return n;
}

// Lists and tables along the deepest path of `v`.
size_t nesting(const Value& v) {
  size_t deepest = 0;
  if (auto a = v.get<Array>()) {
    for (const auto& e : *a) deepest = std::max(deepest, nesting(e));
  } else if (auto t = v.get<Table>()) {
    for (const auto& e : *t) deepest = std::max(deepest, nesting(e.second));
  } else {
    return 0;
  }
  return deepest + 1;
}

struct ParserGuard {
  yaml_parser_t p;
  ParserGuard() { yaml_parser_initialize(&p); }
  ~ParserGuard() { yaml_parser_delete(&p); }
};

struct EventGuard {
  yaml_event_t e;
  ~EventGuard() { yaml_event_delete(&e); }
};

}  // namespace

Result<Value> parse_yaml(std::string_view text, std::string_view origin) {
  ParserGuard guard;
  yaml_parser_set_input_string(&guard.p, reinterpret_cast<const unsigned char*>(text.data()), text.size());

  struct Frame {
    Value value;
    std::string anchor;
    std::optional<std::string> key;  // mappings: the key waiting for its value
  };
  std::vector<Frame> stack;
  std::map<std::string, Value> anchors;
  Value root;
  int documents = 0;
  size_t nodes = 0;

  auto fail = [&](const std::string& why) -> Error {
    return Error(ErrorKind::config(ConfigError{why + " in " + std::string(origin)}));
  };
  const std::string too_deep = "nesting deeper than " + std::to_string(kMaxNesting) + " levels";

  // Puts a finished node into its parent (or the document root).
  auto put = [&](Value v, const std::string& anchor) -> std::optional<Error> {
    if (!anchor.empty()) anchors[anchor] = v;
    if (stack.empty()) {
      root = std::move(v);
      return std::nullopt;
    }
    Frame& top = stack.back();
    if (Table* t = top.value.get<Table>()) {
      if (!top.key) {
        std::string k;
        if (!v.scalar_text(k)) {
          if (!v.is_null()) return fail("mapping keys must be scalars");
        }
        top.key = std::move(k);
      } else {
        t->emplace_back(std::move(*top.key), std::move(v));
        top.key.reset();
      }
    } else {
      top.value.get<Array>()->push_back(std::move(v));
    }
    return std::nullopt;
  };

  for (;;) {
    EventGuard ev;
    if (!yaml_parser_parse(&guard.p, &ev.e)) {
      std::string why = guard.p.problem ? guard.p.problem : "invalid YAML";
      if (guard.p.context) why = std::string(guard.p.context) + ": " + why;
      why += " at line " + std::to_string(guard.p.problem_mark.line + 1) + " column " +
             std::to_string(guard.p.problem_mark.column + 1);
      return fail(why);
    }
    if (++nodes > kMaxNodes) return fail("document is too large");
    switch (ev.e.type) {
      case YAML_STREAM_END_EVENT:
        return root;
      case YAML_DOCUMENT_START_EVENT:
        if (++documents > 1) return fail("more than one document");
        break;
      case YAML_SCALAR_EVENT: {
        std::string s(reinterpret_cast<const char*>(ev.e.data.scalar.value), ev.e.data.scalar.length);
        std::string tag = ev.e.data.scalar.tag ? reinterpret_cast<const char*>(ev.e.data.scalar.tag) : "";
        bool plain = ev.e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        Value v = (plain && tag != YAML_STR_TAG) ? plain_scalar(s) : Value(std::move(s));
        std::string anchor = ev.e.data.scalar.anchor ? reinterpret_cast<const char*>(ev.e.data.scalar.anchor) : "";
        if (auto e = put(std::move(v), anchor)) return *e;
        break;
      }
      case YAML_ALIAS_EVENT: {
        auto it = anchors.find(reinterpret_cast<const char*>(ev.e.data.alias.anchor));
        if (it == anchors.end()) return fail("unknown alias");
        nodes += count_nodes(it->second);
        if (nodes > kMaxNodes) return fail("document is too large");
        // An alias puts its anchor's whole depth where it stands.
        if (stack.size() + nesting(it->second) > kMaxNesting) return fail(too_deep);
        if (auto e = put(it->second, "")) return *e;
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
        if (stack.size() >= kMaxNesting) return fail(too_deep);
        stack.push_back({Value(Array{}),
                         ev.e.data.sequence_start.anchor
                             ? reinterpret_cast<const char*>(ev.e.data.sequence_start.anchor)
                             : "",
                         std::nullopt});
        break;
      case YAML_MAPPING_START_EVENT:
        if (stack.size() >= kMaxNesting) return fail(too_deep);
        stack.push_back({Value(Table{}),
                         ev.e.data.mapping_start.anchor ? reinterpret_cast<const char*>(ev.e.data.mapping_start.anchor)
                                                        : "",
                         std::nullopt});
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        Frame done = std::move(stack.back());
        stack.pop_back();
        if (auto e = put(std::move(done.value), done.anchor)) return *e;
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace zoral::settings
