#include "core/report/report.h"

#include "core/serde/enums_impl.h"

namespace zoral::report {
namespace detail {

void set_write_only(Value& schema, std::initializer_list<std::string_view> names) {
  Value* props = const_cast<Value*>(schema.find("properties"));
  if (!props) return;
  for (std::string_view n : names)
    if (Value* p = const_cast<Value*>(props->find(n))) p->set("writeOnly", Value::boolean(true));
}

void add_property(Value& schema, std::string_view name, Value property, bool required) {
  Value* props = const_cast<Value*>(schema.find("properties"));
  if (!props) props = &schema.set("properties", Value::object());
  props->set(std::string(name), std::move(property));
  if (!required) return;
  Value* req = const_cast<Value*>(schema.find("required"));
  if (!req) req = &schema.set("required", Value::array());
  for (const Value& r : req->items)
    if (r.s == name) return;
  req->push(Value::string(std::string(name)));
}

Value bool_schema(std::string_view description) {
  Value s = sz::type_schema("boolean");
  if (!description.empty()) s.set("description", Value::string(std::string(description)));
  return s;
}

void ScoringPatch::patch(Value& s, sz::SchemaGenerator& g) {
  Value groups = sz::type_schema("object");
  groups.set("additionalProperties", g.subschema_for<ScoringReport>());
  add_property(s, "groups", sz::nullable(std::move(groups)), false);
  Value consider = bool_schema();
  consider.set("writeOnly", Value::boolean(true));
  add_property(s, "consider", std::move(consider), true);
  add_property(s, "is_user_sigma", bool_schema(), true);
}

void MarkReportPatch::patch(Value& s, sz::SchemaGenerator&) {
  set_write_only(s, {"event", "external_event", "external_event_grpc"});
  Value new_flag = bool_schema();
  new_flag.set("writeOnly", Value::boolean(true));
  add_property(s, "new", std::move(new_flag), true);
  Value reported = sz::nullable(sz::type_schema("boolean"));
  reported.set("description", Value::string("Indicates that given mark was already included in report, used in "
                                             "artificial reports generation"));
  reported.set("writeOnly", Value::boolean(true));
  add_property(s, "is_reported", std::move(reported), false);
}

}  // namespace detail

void ScoringReport::Codec::write(const ScoringReport& r, std::string& out) {
  using sz::Codec;
  bool first = true;
  auto key = [&](std::string_view k) {
    if (!first) out += ',';
    first = false;
    sz::write_string(out, k);
    out += ':';
  };
  out += '{';
  key("name"), Codec<std::string>::write(r.name, out);
  key("score"), Codec<float>::write(r.score, out);
  key("verdict"), Codec<bool>::write(r.verdict, out);
  if (r.category) key("category"), Codec<std::string>::write(*r.category, out);
  if (r.old_score) key("old_score"), Codec<float>::write(*r.old_score, out);
  if (r.old_verdict) key("old_verdict"), Codec<bool>::write(*r.old_verdict, out);
  if (r.user_score) key("user_score"), Codec<float>::write(*r.user_score, out);
  if (r.user_verdict) key("user_verdict"), Codec<bool>::write(*r.user_verdict, out);
  if (r.groups) {
    key("groups");
    out += '{';
    bool f = true;
    for (const auto& [k, g] : *r.groups) {
      if (!f) out += ',';
      f = false;
      sz::write_string(out, k);
      out += ':';
      write(g, out);
    }
    out += '}';
  }
  if (r.used_processes) key("used_processes"), Codec<std::set<std::string>>::write(*r.used_processes, out);
  if (r.alerted_groups)
    key("alerted_groups"), Codec<std::map<std::uint64_t, std::set<std::string>>>::write(*r.alerted_groups, out);
  key("is_displayed"), Codec<bool>::write(r.is_displayed, out);
  key("ml_report"), Codec<std::vector<MLReport>>::write(r.ml_report, out);
  if (r.is_user_sigma) key("is_user_sigma"), out += "true";
  out += '}';
}

}  // namespace zoral::report

namespace zoral::serde {
template struct Codec<report::MLReport>;
template struct Codec<report::ScoringReportFields>;
template struct Codec<report::MarkReportFields>;
template struct Codec<report::SignatureReportFields>;
template struct Codec<report::Info>;
template struct Codec<report::GroupReport>;
template struct Codec<report::WindowsGroupReport>;
template struct Codec<report::RecommendationReport>;
template struct Codec<report::NewMarkReport>;
}  // namespace zoral::serde
