// test_support.h — reports and events with fixed contents for the plugin's tests.
#pragma once

#include <string>
#include <utility>

#include "core/report/report.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::plugins::report_file::fixtures {

inline report::Info fixed_info() {
  report::Info info;
  info.hostname = "host-1";
  info.machine_id = "m-1";
  info.verdict = true;
  info.timestamp = 1700000000;
  info.host_timestamp = 1700000001;
  info.pc_start_timestamp = 1690000000;
  info.cert_name = "cert-1";
  info.report_id = "6f1c2a9e-0b5d-4c1e-9a77-2d3f4e5a6b7c";
  return info;
}

inline report::Report linux_report(report::LinuxReport body) {
  report::Report r;
  r.v.emplace<1>();
  std::get<1>(r.v).value = std::move(body);
  return r;
}

inline report::LinuxReport empty_linux() {
  report::LinuxReport body;
  body.info = fixed_info();
  return body;
}

// An engine event with a fixed header.
inline types::events::Event event_of(types::events::Events e) {
  types::events::Event event;
  event.meta.id = "ev-1";
  event.meta.time = {1700000000, 5};
  event.e = std::move(e);
  return event;
}

inline types::events::Event proto_event(const ::qor::xdr::endpoint::Event& agent) {
  return event_of(types::events::Events::make<types::events::kProtoKind>(types::events::ProtoEvent(agent)));
}

// A signature report holding one mark of the event.
inline report::SignatureReport signature_with(types::events::Event event) {
  report::SignatureReport s;
  s.name = "sig";
  s.time = {1700000000, 0};
  s.severity = 30;
  s.description = types::LazyString::new_("d");
  report::MarkReport m;
  m.event = std::move(event);
  m.time = {1700000000, 0};
  s.marks.push_back(std::move(m));
  return s;
}

}  // namespace zoral::plugins::report_file::fixtures
