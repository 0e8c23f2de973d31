// batch.h — the unit of work of the engine: the events of one host as they
// arrived, with the monitor, certificate name and machine id that select the
// host's context. Either one text line (split lazily on each access) or one
// agent event.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// Units that read the agent's message include its generated header themselves.
namespace qor::xdr::endpoint {
class Event;
}  // namespace qor::xdr::endpoint

namespace zoral::types::events {

class Batch {
 public:
  Batch();
  Batch(Batch&&) noexcept;
  Batch& operator=(Batch&&) noexcept;
  ~Batch();

  // The line must split into five space-separated fields; producers check.
  static Batch from_string(std::string line);
  static Batch from_proto_event(std::string monitor, std::string cert_name, std::string machine_id,
                                ::qor::xdr::endpoint::Event event);
  // True when `line` has the five fields from_string needs.
  static bool has_five_fields(std::string_view line);

  std::string_view monitor() const;
  std::string_view cert_name() const;
  std::string_view machine_id() const;
  std::string_view raw_events() const;
  std::optional<std::string> first_event_id() const;
  std::uint64_t count_events() const;
  std::pair<std::uint64_t, std::uint64_t> calculate_size() const;  // (events, bytes)

  bool is_proto() const { return form_.index() == 1; }
  const ::qor::xdr::endpoint::Event* proto_event() const;

 private:
  struct Proto {
    std::string monitor, cert_name, machine_id;
    std::unique_ptr<::qor::xdr::endpoint::Event> event;
  };
  std::string_view field(std::size_t k) const;
  std::variant<std::string, Proto> form_;
};

}  // namespace zoral::types::events
