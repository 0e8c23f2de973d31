#include "protos/debug_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "core/serde/json.h"
#include "protos/message_plan.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;

class DebugWriter {
 public:
  explicit DebugWriter(DebugOptions o) : o_(o) {}

  void message(const pb::Message& m, std::string& out) const {
    const MessagePlan* plan = plan_for(m.GetDescriptor());
    const std::string& name = m.GetDescriptor()->name();
    if (plan == nullptr || plan->record_order.empty()) {
      out += name;  // a record without fields prints as its bare name
      return;
    }
    out += name;
    if (!o_.multi_line) {
      out += " { ";
      bool first = true;
      for (const RecordMember& rm : plan->record_order) {
        if (!first) out += ", ";
        first = false;
        out += rm.name;
        out += ": ";
        member(m, rm, out);
      }
      out += " }";
      return;
    }
    out += " {\n";
    for (const RecordMember& rm : plan->record_order) {
      std::string line(rm.name);
      line += ": ";
      member(m, rm, line);
      line += ",\n";
      indent(line, out);
    }
    out += '}';
  }

 private:
  // Appends `text` with every line indented by four spaces.
  static void indent(std::string_view text, std::string& out) {
    bool line_start = true;
    for (char c : text) {
      if (line_start && c != '\n') out += "    ";
      out += c;
      line_start = c == '\n';
    }
  }

  template <class Fn>
  void wrapped(std::string_view word, Fn&& inner, std::string& out) const {
    out += word;
    out += '(';
    if (!o_.multi_line) {
      inner(out);
      out += ')';
      return;
    }
    std::string body;
    inner(body);
    body += ",\n";
    out += '\n';
    indent(body, out);
    out += ')';
  }

  template <class Fn>
  void list(int n, Fn&& element, std::string& out) const {
    if (n == 0) {
      out += "[]";
      return;
    }
    out += '[';
    if (!o_.multi_line) {
      for (int i = 0; i < n; ++i) {
        if (i) out += ", ";
        element(i, out);
      }
      out += ']';
      return;
    }
    out += '\n';
    for (int i = 0; i < n; ++i) {
      std::string item;
      element(i, item);
      item += ",\n";
      indent(item, out);
    }
    out += ']';
  }

  void integer(uint64_t bits, bool negative, int64_t value, std::string& out) const {
    if (o_.hex == DebugOptions::Hex::None) {
      out += negative ? std::to_string(value) : std::to_string(bits);
      return;
    }
    if (o_.multi_line) out += "0x";
    char buf[24];
    std::snprintf(buf, sizeof buf, o_.hex == DebugOptions::Hex::Lower ? "%llx" : "%llX",
                  static_cast<unsigned long long>(bits));
    out += buf;
  }
  void i32(int32_t v, std::string& out) const { integer(static_cast<uint32_t>(v), v < 0, v, out); }
  void i64(int64_t v, std::string& out) const { integer(static_cast<uint64_t>(v), v < 0, v, out); }
  void u64(uint64_t v, std::string& out) const { integer(v, false, 0, out); }

  // Plain decimal with a fraction between 1e-4 and 1e16; beyond that range the shortest
  // digits with an exponent ("1e16", "1.5e-5"), so huge and tiny numbers stay short.
  void floating(double v, std::string& out) const {
    if (std::isnan(v)) {
      out += "NaN";
    } else if (std::isinf(v)) {
      out += v < 0 ? "-inf" : "inf";
    } else if (v != 0 && (std::fabs(v) < 1e-4 || std::fabs(v) >= 1e16)) {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
      std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
      const size_t e = text.find('e');
      out.append(text.substr(0, e + 1));
      std::string_view exp = text.substr(e + 1);
      if (exp.front() == '-') {
        out += '-';
        exp.remove_prefix(1);
      } else if (exp.front() == '+') {
        exp.remove_prefix(1);
      }
      while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
      out.append(exp);
    } else {
      out += serde::float_text(v, true);
    }
  }

  // A map as {key: value, ...} in ascending key order (the stored order is not stable).
  void map(const pb::Message& m, const FieldPlan& fp, std::string& out) const {
    const pb::Reflection* r = m.GetReflection();
    const int n = r->FieldSize(m, fp.field);
    if (n == 0) {
      out += "{}";
      return;
    }
    const MessagePlan* entry_plan = fp.nested;
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 0; i < n; ++i) {
      const pb::Message& e = r->GetRepeatedMessage(m, fp.field, i);
      std::string key, value;
      const pb::Descriptor* d = e.GetDescriptor();
      const FieldPlan* kp = entry_plan ? entry_plan->plan_of(d->field(0)) : nullptr;
      const FieldPlan* vp = entry_plan ? entry_plan->plan_of(d->field(1)) : nullptr;
      if (kp != nullptr) scalar(e, *kp, key);
      if (vp != nullptr) scalar(e, *vp, value);
      items.emplace_back(std::move(key), std::move(value));
    }
    std::stable_sort(items.begin(), items.end());
    out += '{';
    if (!o_.multi_line) {
      for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i].first;
        out += ": ";
        out += items[i].second;
      }
      out += '}';
      return;
    }
    out += '\n';
    for (const auto& [key, value] : items) indent(key + ": " + value + ",\n", out);
    out += '}';
  }

  void bytes(const std::string& b, std::string& out) const {
    list(static_cast<int>(b.size()), [&](int i, std::string& o) { u64(static_cast<unsigned char>(b[static_cast<size_t>(i)]), o); }, out);
  }

  void enum_value(const pb::EnumDescriptor* type, int v, std::string& out) const {
    std::string name = enum_value_name(type, v);
    if (name.empty()) i32(v, out);
    else out += name;
  }

  void scalar(const pb::Message& m, const FieldPlan& fp, std::string& out) const {
    const pb::Reflection* r = m.GetReflection();
    const pb::FieldDescriptor* f = fp.field;
    std::string scratch;
    switch (fp.kind) {
      case FieldKind::Int32:
      case FieldKind::SInt32:
      case FieldKind::SFixed32: i32(r->GetInt32(m, f), out); return;
      case FieldKind::Int64:
      case FieldKind::SInt64:
      case FieldKind::SFixed64: i64(r->GetInt64(m, f), out); return;
      case FieldKind::UInt32:
      case FieldKind::Fixed32: u64(r->GetUInt32(m, f), out); return;
      case FieldKind::UInt64:
      case FieldKind::Fixed64: u64(r->GetUInt64(m, f), out); return;
      case FieldKind::Bool: out += r->GetBool(m, f) ? "true" : "false"; return;
      case FieldKind::Enum: enum_value(f->enum_type(), r->GetEnumValue(m, f), out); return;
      case FieldKind::Float: floating(r->GetFloat(m, f), out); return;
      case FieldKind::Double: floating(r->GetDouble(m, f), out); return;
      case FieldKind::String: write_debug_string(out, r->GetStringReference(m, f, &scratch)); return;
      case FieldKind::Bytes: bytes(r->GetStringReference(m, f, &scratch), out); return;
      case FieldKind::Message: message(r->GetMessage(m, f), out); return;
    }
  }

  void element(const pb::Message& m, const FieldPlan& fp, int i, std::string& out) const {
    const pb::Reflection* r = m.GetReflection();
    const pb::FieldDescriptor* f = fp.field;
    std::string scratch;
    switch (fp.kind) {
      case FieldKind::Int32:
      case FieldKind::SInt32:
      case FieldKind::SFixed32: i32(r->GetRepeatedInt32(m, f, i), out); return;
      case FieldKind::Int64:
      case FieldKind::SInt64:
      case FieldKind::SFixed64: i64(r->GetRepeatedInt64(m, f, i), out); return;
      case FieldKind::UInt32:
      case FieldKind::Fixed32: u64(r->GetRepeatedUInt32(m, f, i), out); return;
      case FieldKind::UInt64:
      case FieldKind::Fixed64: u64(r->GetRepeatedUInt64(m, f, i), out); return;
      case FieldKind::Bool: out += r->GetRepeatedBool(m, f, i) ? "true" : "false"; return;
      case FieldKind::Enum: enum_value(f->enum_type(), r->GetRepeatedEnumValue(m, f, i), out); return;
      case FieldKind::Float: floating(r->GetRepeatedFloat(m, f, i), out); return;
      case FieldKind::Double: floating(r->GetRepeatedDouble(m, f, i), out); return;
      case FieldKind::String: write_debug_string(out, r->GetRepeatedStringReference(m, f, i, &scratch)); return;
      case FieldKind::Bytes: bytes(r->GetRepeatedStringReference(m, f, i, &scratch), out); return;
      case FieldKind::Message: message(r->GetRepeatedMessage(m, f, i), out); return;
    }
  }

  void member(const pb::Message& m, const RecordMember& rm, std::string& out) const {
    const pb::Reflection* r = m.GetReflection();
    if (rm.oneof != nullptr) {
      const pb::FieldDescriptor* set = r->GetOneofFieldDescriptor(m, rm.oneof);
      const FieldPlan* fp = set ? plan_for(m.GetDescriptor())->plan_of(set) : nullptr;
      if (fp == nullptr) {
        out += "None";
        return;
      }
      wrapped("Some", [&](std::string& o) {
        wrapped(fp->variant_name, [&](std::string& inner) { scalar(m, *fp, inner); }, o);
      }, out);
      return;
    }
    const FieldPlan& fp = *rm.field;
    if (fp.map) {
      map(m, fp, out);
      return;
    }
    if (fp.repeated) {
      list(r->FieldSize(m, fp.field), [&](int i, std::string& o) { element(m, fp, i, o); }, out);
      return;
    }
    if (fp.kind == FieldKind::Message || fp.explicit_presence) {
      if (!r->HasField(m, fp.field)) {
        out += "None";
        return;
      }
      wrapped("Some", [&](std::string& o) { scalar(m, fp, o); }, out);
      return;
    }
    scalar(m, fp, out);
  }

  DebugOptions o_;
};

}  // namespace

std::string enum_value_name(const pb::EnumDescriptor* type, int number) {
  const pb::EnumValueDescriptor* value = type->FindValueByNumber(number);
  if (value == nullptr) return {};
  std::string full = upper_camel(value->name());
  const std::string prefix = upper_camel(type->name());
  if (full.size() > prefix.size() && full.compare(0, prefix.size(), prefix) == 0) {
    const char next = full[prefix.size()];
    if (next >= 'A' && next <= 'Z') return full.substr(prefix.size());
  }
  return full;
}

void write_debug_string(std::string& out, std::string_view text) {
  out += '"';
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(text.size());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    if (c < 0) {  // not UTF-8: show the byte's value
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[static_cast<size_t>(start)]));
      out += buf;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    bool printable = true;
    if (c != ' ') {
      switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR: printable = false; break;
        default: break;
      }
    }
    if (!printable || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(text.data() + start, static_cast<size_t>(i - start));
    }
  }
  out += '"';
}

void write_debug(const pb::Message& message, std::string& out, DebugOptions options) {
  DebugWriter(options).message(message, out);
}

std::string debug_text(const pb::Message& message, DebugOptions options) {
  std::string out;
  write_debug(message, out, options);
  return out;
}

}  // namespace zoral::protos
