#include "plugins/report_file/report_json.h"

#include <source_location>
#include <variant>

#include "core/logging/log.h"
#include "protos/json_form.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::plugins::report_file {
namespace {

constexpr std::size_t kInitialBuffer = 128;

}  // namespace

std::string report_file_json(const report::Report& report) {
  std::string out;
  out.reserve(kInitialBuffer);
  serde::Codec<report::Report>::write(report, out);

  // The event records write an agent event in protobuf's standard JSON mapping; the file
  // carries the engine's form of the message instead. Marks are written in order and each
  // opens with its event, so every agent event is found after the previous one and replaced.
  const report::LinuxReport* linux = report.linux_report();
  if (linux == nullptr) return out;
  std::string file;
  std::size_t copied = 0, cursor = 0;
  for (const report::SignatureReport& signature : linux->signatures) {
    for (const report::MarkReport& mark : signature.marks) {
      const auto* proto = std::get_if<types::events::kProtoKind>(&mark.event.e.v);
      if (proto == nullptr) continue;
      const std::string standard = serde::to_json(*proto);
      const std::string head = "{\"event\":{\"meta\":" + serde::to_json(mark.event.meta) + ",\"e\":{\"Proto\":";
      const std::size_t at = out.find(head + standard + "}}", cursor);
      if (at == std::string::npos) {
        if (log::enabled(log::Level::Error))
          log::event(log::Level::Error, "agent event of a mark not found in the report's text", {},
                     std::source_location::current(), "file_lin");
        continue;
      }
      const std::size_t payload = at + head.size();
      if (file.empty()) file.reserve(out.size());
      file.append(out, copied, payload - copied);
      protos::write_json(*proto->event, file);
      copied = payload + standard.size();
      cursor = copied;
    }
  }
  if (copied == 0) return out;
  file.append(out, copied, std::string::npos);
  return file;
}

}  // namespace zoral::plugins::report_file
