// report_codecs.h — codecs of the report records whose forms go beyond their field tables:
// members kept in memory only but listed in the schema, writeOnly marks, and `is_user_sigma`,
// written only when true. Included at the end of report.h.
#pragma once

#include <initializer_list>

namespace zoral::report::detail {

using sz::Value;

// Adds writeOnly to the named properties of a record schema.
void set_write_only(Value& schema, std::initializer_list<std::string_view> names);
// Adds a property (and its name to the required list when asked).
void add_property(Value& schema, std::string_view name, Value property, bool required);
Value bool_schema(std::string_view description = {});

// The field table's forms, the schema passed through `Patch::patch`.
template <class R, class Base, class Patch>
struct PatchedCodec : sz::DelegatingCodec<Base> {
  static constexpr std::string_view kName = Base::serde.name;
  static void write(const R& r, std::string& out) { sz::Codec<Base>::write(r, out); }
  static bool read(const Value& v, R& out, sz::Ctx& ctx) { return sz::Codec<Base>::read(v, out, ctx); }
  static Value schema(sz::SchemaGenerator& g) {
    Value s = sz::Codec<Base>::schema(g);
    Patch::patch(s, g);
    sz::order_schema(s);
    return s;
  }
};

struct ScoringPatch {
  static void patch(Value& s, sz::SchemaGenerator& g);
};
struct MarkReportPatch {
  static void patch(Value& s, sz::SchemaGenerator& g);
};
struct NoPatch {
  static void patch(Value&, sz::SchemaGenerator&) {}
};
struct PosixReportPatch {
  static void patch(Value& s, sz::SchemaGenerator&) { set_write_only(s, {"processes", "iocs"}); }
};
struct WindowsReportPatch {
  static void patch(Value& s, sz::SchemaGenerator&) { set_write_only(s, {"processes", "files", "iocs"}); }
};

}  // namespace zoral::report::detail

namespace zoral::report {

struct ScoringReport::Codec : detail::PatchedCodec<ScoringReport, ScoringReportFields, detail::ScoringPatch> {
  static constexpr std::string_view kName = "ScoringReport";
  // By hand: `groups` nests the record itself and `is_user_sigma` is written only when true.
  static void write(const ScoringReport& r, std::string& out);
  static bool read(const sz::Value& v, ScoringReport& out, sz::Ctx& ctx) {
    return sz::Codec<ScoringReportFields>::read(v, out, ctx);
  }
};
struct MarkReport::Codec : detail::PatchedCodec<MarkReport, MarkReportFields, detail::MarkReportPatch> {};
struct SignatureReport::Codec : detail::PatchedCodec<SignatureReport, SignatureReportFields, detail::NoPatch> {};
struct LinuxReport::Codec : detail::PatchedCodec<LinuxReport, PosixReport<types::linux::Process, GroupReport>,
                                                 detail::PosixReportPatch> {};
struct MacosReport::Codec
    : detail::PatchedCodec<MacosReport, PosixReport<MacosProcess, GroupReport>, detail::PosixReportPatch> {};
struct WindowsReport::Codec : detail::PatchedCodec<WindowsReport, WindowsReportFields, detail::WindowsReportPatch> {};

}  // namespace zoral::report
