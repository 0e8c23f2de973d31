#include "core/serde/codec.h"

#include <algorithm>
#include <array>

namespace zoral::serde {

void Codec<std::string>::debug(const std::string& v, std::string& out) {
  Ctx ctx(Policy::buffered());
  std::string d = ctx.describe(Value::string(v));
  out += d.substr(7);  // drop the "string " of the error form; the quoting is the same
}

namespace {
constexpr std::array<std::string_view, 18> kKeywordOrder = {
    "$schema", "title", "description", "default", "type",     "format",   "enum",       "anyOf",                "minimum",
    "items",   "maxItems", "minItems", "required", "properties", "additionalProperties", "$ref", "not", "definitions"};

std::size_t rank(std::string_view k) {
  auto it = std::find(kKeywordOrder.begin(), kKeywordOrder.end(), k);
  return static_cast<std::size_t>(it - kKeywordOrder.begin());
}

void sort_by_name(Value& v) {
  std::stable_sort(v.members.begin(), v.members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
}
}  // namespace

void order_schema(Value& schema) {
  if (schema.kind != Kind::Object) return;
  std::stable_sort(schema.members.begin(), schema.members.end(),
                   [](const Member& a, const Member& b) { return rank(a.key) < rank(b.key); });
  for (Member& m : schema.members) {
    if (m.key == "properties" || m.key == "definitions") {
      sort_by_name(m.value);
      for (Member& p : m.value.members) order_schema(p.value);
    } else if (m.key == "required") {
      std::sort(m.value.items.begin(), m.value.items.end(), [](const Value& a, const Value& b) { return a.s < b.s; });
    } else if (m.key == "items" || m.key == "additionalProperties" || m.key == "not") {
      if (m.value.kind == Kind::Array) for (Value& i : m.value.items) order_schema(i);
      else order_schema(m.value);
    } else if (m.key == "anyOf") {
      for (Value& i : m.value.items) order_schema(i);
    }
  }
}

Value ref_schema(std::string_view name) {
  Value v = Value::object();
  v.set("$ref", Value::string(std::string(SchemaGenerator::kDefinitionsPath) + std::string(name)));
  return v;
}

Value type_schema(std::string_view type, std::string_view format, bool unsigned_min) {
  Value v = Value::object();
  v.set("type", Value::string(std::string(type)));
  if (!format.empty()) v.set("format", Value::string(std::string(format)));
  if (unsigned_min) v.set("minimum", Value::number(0.0));
  return v;
}

Value nullable(Value s) {
  if (s.kind == Kind::Bool) {
    if (s.b) return s;
    return type_schema("null");
  }
  if (Value* t = const_cast<Value*>(s.find("type"))) {
    if (t->kind == Kind::String) {
      Value list = Value::array();
      list.push(std::move(*t));
      list.push(Value::string("null"));
      *t = std::move(list);
    } else {
      bool has = std::any_of(t->items.begin(), t->items.end(), [](const Value& x) { return x.s == "null"; });
      if (!has) t->push(Value::string("null"));
    }
    return s;
  }
  Value any = Value::array();
  any.push(std::move(s));
  any.push(type_schema("null"));
  Value out = Value::object();
  out.set("anyOf", std::move(any));
  return out;
}

}  // namespace zoral::serde

namespace zoral::serde {

std::string multiline_debug(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  int depth = 0;
  auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<std::size_t>(d) * 4, ' ');
  };
  auto closer = [](char c) { return c == '{' ? '}' : c == '[' ? ']' : ')'; };
  for (std::size_t k = 0; k < compact.size(); ++k) {
    char c = compact[k];
    if (c == '"') {  // a quoted text is copied as it stands, escapes included
      std::size_t j = k + 1;
      while (j < compact.size() && compact[j] != '"') j += compact[j] == '\\' ? 2 : 1;
      out.append(compact.substr(k, j + 1 - k));
      k = j;
    } else if (c == '{' || c == '[' || c == '(') {
      std::size_t j = k + 1;
      while (j < compact.size() && compact[j] == ' ') ++j;
      if (j < compact.size() && compact[j] == closer(c)) {  // empty: stays on one line
        out += c;
        out += compact[j];
        k = j;
        continue;
      }
      out += c;
      newline(++depth);
      k = j - 1;
    } else if (c == '}' || c == ']' || c == ')') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += ',';
      newline(--depth);
      out += c;
    } else if (c == ',' && k + 1 < compact.size() && compact[k + 1] == ' ' && depth > 0) {
      out += ',';
      newline(depth);
      ++k;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zoral::serde
