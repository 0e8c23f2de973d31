#include <charconv>
#include <climits>

#include "meta-lang/document/readers.h"

namespace zoral::sigma {
namespace {

// A signed 32-bit decimal: an optional sign, then digits, nothing else.
std::optional<std::int32_t> parse_i32(std::string_view s) {
  bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || s[0] == '+' || (plus && s[0] == '-')) return std::nullopt;
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool contains_max_of_marks(std::string_view t) {
  constexpr std::string_view kHead = "max_of_marks_or_default(";
  for (std::size_t at = t.find(kHead); at != std::string_view::npos; at = t.find(kHead, at + 1)) {
    std::size_t i = at + kHead.size(), digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (digits > 0 && i < t.size() && t[i] == ')') return true;
  }
  return false;
}

}  // namespace

Expected<SigmaSeverity, std::string> parse_severity_text(std::string_view text) {
  auto unsupported = [&] { return unexpected("unsupported severity value: " + std::string(text)); };
  if (contains_max_of_marks(text)) {
    std::size_t open = text.find('('), close = text.find(')');
    if (close < open) return unsupported();
    auto n = parse_i32(text.substr(open + 1, close - open - 1));
    if (!n) return unsupported();
    return SigmaSeverity::max_of_marks(*n);
  }
  if (text == "info" || text == "informational") return SigmaSeverity::of_level(SeverityLevel::Info);
  if (text == "low") return SigmaSeverity::of_level(SeverityLevel::Low);
  if (text == "medium") return SigmaSeverity::of_level(SeverityLevel::Medium);
  if (text == "high") return SigmaSeverity::of_level(SeverityLevel::High);
  if (text == "critical") return SigmaSeverity::of_level(SeverityLevel::Critical);
  if (auto n = parse_i32(text)) return SigmaSeverity::of_number(*n);
  return unsupported();
}

namespace readers {
namespace {

std::string debug_form(const yaml::Node& n) {
  switch (n.kind) {
    case yaml::Kind::Null: return "Null";
    case yaml::Kind::Bool: return std::string("Bool(") + (n.boolean ? "true" : "false") + ")";
    case yaml::Kind::Int:
    case yaml::Kind::BigInt: return "Number(" + n.int_text() + ")";
    case yaml::Kind::Float: {
      std::string d = n.describe();  // floating point `x`
      return "Number(" + d.substr(d.find('`') + 1, d.size() - d.find('`') - 2) + ")";
    }
    case yaml::Kind::String: return "String(" + n.text + ")";
    case yaml::Kind::Seq: return "Sequence";
    case yaml::Kind::Map: return "Mapping";
  }
  return "Mapping";
}

}  // namespace

SigmaSeverity severity_from_tree(yaml::Reader& r, const yaml::Node& n) {
  std::string text;
  constexpr unsigned __int128 kI64Max = static_cast<unsigned __int128>(INT64_MAX);
  if (n.kind == yaml::Kind::String) {
    text = n.text;
  } else if (n.kind == yaml::Kind::Int && (n.negative ? n.magnitude <= kI64Max + 1 : n.magnitude <= kI64Max)) {
    text = n.int_text();
  } else {
    r.fail("severity expected number or string, got: " + debug_form(n), n.mark);
  }
  auto parsed = parse_severity_text(text);
  if (!parsed) r.fail(parsed.error(), n.mark);
  return *parsed;
}

std::optional<SigmaSeverity> read_severity(yaml::Reader& r) {
  if (yaml::is_null(r, r.peek())) {
    r.next();
    return std::nullopt;
  }
  yaml::Node n = r.read_tree();
  return severity_from_tree(r, n);
}

}  // namespace readers
}  // namespace zoral::sigma
