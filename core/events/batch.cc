#include "core/events/batch.h"

#include <array>

#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::types::events {

namespace {
// At most five pieces: the fifth is the rest of the line.
std::array<std::string_view, 5> split(std::string_view line, std::size_t& count) {
  std::array<std::string_view, 5> out{};
  count = 0;
  std::size_t pos = 0;
  while (count < 4) {
    std::size_t sp = line.find(' ', pos);
    if (sp == std::string_view::npos) break;
    out[count++] = line.substr(pos, sp - pos);
    pos = sp + 1;
  }
  out[count++] = line.substr(pos);
  return out;
}
}  // namespace

Batch::Batch() = default;
Batch::Batch(Batch&&) noexcept = default;
Batch& Batch::operator=(Batch&&) noexcept = default;
Batch::~Batch() = default;

bool Batch::has_five_fields(std::string_view line) {
  std::size_t n = 0;
  split(line, n);
  return n == 5;
}

Batch Batch::from_string(std::string line) {
  Batch b;
  b.form_ = std::move(line);
  return b;
}

Batch Batch::from_proto_event(std::string monitor, std::string cert_name, std::string machine_id,
                              ::qor::xdr::endpoint::Event event) {
  Batch b;
  b.form_ = Proto{std::move(monitor), std::move(cert_name), std::move(machine_id),
                  std::make_unique<::qor::xdr::endpoint::Event>(std::move(event))};
  return b;
}

std::string_view Batch::field(std::size_t k) const {
  std::size_t n = 0;
  auto pieces = split(std::get<0>(form_), n);
  return k < n ? pieces[k] : std::string_view();  // a short line reads as empty fields
}

std::string_view Batch::monitor() const { return is_proto() ? std::get<1>(form_).monitor : field(1); }
std::string_view Batch::cert_name() const { return is_proto() ? std::get<1>(form_).cert_name : field(2); }
std::string_view Batch::machine_id() const { return is_proto() ? std::get<1>(form_).machine_id : field(3); }

std::string_view Batch::raw_events() const {
  if (is_proto()) return "[]";
  std::string_view raw = field(4);
  while (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  return raw;
}

const ::qor::xdr::endpoint::Event* Batch::proto_event() const {
  return is_proto() ? std::get<1>(form_).event.get() : nullptr;
}

std::optional<std::string> Batch::first_event_id() const {
  if (is_proto()) return std::get<1>(form_).event->event_id();
  const std::string& line = std::get<0>(form_);
  static constexpr std::string_view kMarker = "\"EventId\":";
  std::size_t at = line.find(kMarker);
  if (at == std::string::npos) return std::nullopt;
  std::size_t p = at + kMarker.size();
  if (p + 1 + 36 >= line.size()) return std::nullopt;
  return line.substr(p + 1, 36);
}

std::uint64_t Batch::count_events() const {
  if (is_proto()) return 1;
  std::string_view raw = raw_events();
  static constexpr std::string_view kHeader = "\"Header\"";
  std::uint64_t n = 0;
  for (std::size_t at = raw.find(kHeader); at != std::string_view::npos; at = raw.find(kHeader, at + kHeader.size())) ++n;
  return n;
}

std::pair<std::uint64_t, std::uint64_t> Batch::calculate_size() const {
  if (!is_proto()) return {count_events(), std::get<0>(form_).size()};
  const Proto& p = std::get<1>(form_);
  return {1, p.monitor.size() + p.cert_name.size() + p.machine_id.size() + sizeof(::qor::xdr::endpoint::Event)};
}

}  // namespace zoral::types::events
