#include "plugins/lin/monitor.h"

#include <fmt/format.h>

#include <source_location>
#include <utility>

#include "core/logging/log.h"
#include "core/plugin/plugin_host.h"
#include "core/serde/codec.h"
#include "protos/debug_text.h"
#include "protos/well_known_time.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::plugins::lin {
namespace {

namespace ev = types::events;
using Level = log::Level;

constexpr std::string_view kTarget = "lin";

void log_lin(Level level, std::string message) {
  log::event(level, std::move(message), {}, std::source_location::current(), kTarget);
}

std::string_view platform_name(Platform p) {
  switch (p) {
    case Platform::Windows: return "Windows";
    case Platform::Linux: return "Linux";
    case Platform::Macos: return "Macos";
  }
  return "Windows";
}

// Standard alphabet, "=" padding, no line breaks.
void append_base64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
}

SystemTime batch_time_of(const ::qor::xdr::endpoint::Event& event) {
  if (event.has_time()) {
    if (auto ts = protos::to_system_time(event.time())) {
      return SystemTime{static_cast<std::int64_t>(ts->tv_sec), static_cast<std::uint32_t>(ts->tv_nsec)};
    }
  }
  return SystemTime::now();
}

// The member of an object named `key`; the last one when the key repeats, as a JSON map reads.
serde::Value* find_last(serde::Value& object, std::string_view key) {
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

}  // namespace

void Monitor::add_adapter(std::unique_ptr<Adapter> adapter) {
  std::string key(adapter->name());
  adapters_.insert_or_assign(std::move(key), std::move(adapter));
}

std::size_t Monitor::heap_size() const {
  std::size_t size = 0;
  for (const auto& [name, adapter] : adapters_) size += adapter->deep_size_of();
  return size;
}

std::string Monitor::debug() const {
  std::string out = "Monitor { adapters: {";
  bool first = true;
  for (const auto& [name, adapter] : adapters_) {
    if (!first) out += ", ";
    first = false;
    protos::write_debug_string(out, name);
    out += ": ";
    out += adapter->debug();
  }
  out += "} }";
  return out;
}

serde::Value Monitor::serialize_erased() const {
  serde::Value states = serde::Value::object();
  for (const auto& [name, adapter] : adapters_) states.set(name, adapter->serialize_erased());
  serde::Value out = serde::Value::object();
  out.set("adapters", std::move(states));
  return out;
}

void Monitor::update(SystemTime now) {
  for (const auto& [name, adapter] : adapters_) adapter->update(now);
}

Result<void> Monitor::load_state(serde::Value value) {
  if (value.kind != serde::Kind::Object) return {};
  serde::Value* stored = find_last(value, "adapters");
  if (stored == nullptr || stored->kind != serde::Kind::Object) return {};
  for (const auto& [name, adapter] : adapters_) {
    serde::Value* entry = find_last(*stored, name);
    if (entry == nullptr || entry->kind == serde::Kind::Null) continue;
    if (auto loaded = adapter->load_state(std::move(*entry)); !loaded && log::enabled(Level::Error)) {
      log_lin(Level::Error, fmt::format("unable to load ctx for {} adapter", name));
    }
  }
  return {};
}

std::optional<serde::Value> Monitor::state_schema() const {
  serde::Value properties = serde::Value::object();
  serde::Value required = serde::Value::array();
  for (const auto& [name, adapter] : adapters_) {
    if (auto schema = adapter->state_schema()) {
      properties.set(name, std::move(*schema));
      required.push(serde::Value::string(name));
    }
  }
  serde::Value schema = serde::type_schema("object");
  if (!required.items.empty()) {
    schema.set("required", std::move(required));
    schema.set("properties", std::move(properties));
  }
  serde::order_schema(schema);
  return schema;
}

Result<ParsedBatch> Monitor::parse_events(PluginHost& host, const Batch& batch, bool /*flag*/, bool /*measure*/,
                                          const PluginsLiveConfig& live) {
  if (host.platform() != Platform::Linux) {
    if (log::enabled(Level::Error)) {
      log_lin(Level::Error,
              fmt::format("[machine_id: {}] Error in events deserialization: wrong platform, expected: {}, got: {}",
                          host.machine_id(), "Linux", platform_name(host.platform())));
    }
    return Error::msg("wrong platform");
  }
  if (batch.monitor() != kBatchMonitor) {
    if (log::enabled(Level::Error)) {
      log_lin(Level::Error, fmt::format("[machine_id: {}] Error in events deserialization: wrong batch monitor, "
                                        "expected: lin_proto, got: {}",
                                        host.machine_id(), batch.monitor()));
    }
    return Error::msg("wrong batch monitor");
  }
  const ::qor::xdr::endpoint::Event* agent_event = batch.proto_event();
  if (agent_event == nullptr) {
    // Protobuf batches are the only ones made with this name; a text batch under it is refused.
    if (log::enabled(Level::Error)) {
      log_lin(Level::Error,
              fmt::format("[machine_id: {}] Error in events deserialization: batch monitor lin_proto without a "
                          "protobuf event",
                          host.machine_id()));
    }
    return Error::msg("batch without a protobuf event");
  }

  std::string raw = "grpc:";
  append_base64(raw, agent_event->SerializeAsString());

  ParsedBatch parsed;
  parsed.batch_time = batch_time_of(*agent_event);
  if (log::enabled(Level::Trace)) log_lin(Level::Trace, protos::debug_text(*agent_event));
  parsed.raw_events_count += 1;

  Event event;
  event.meta = ev::Meta::from_proto(*agent_event);
  event.e = ev::Events::make<ev::kProtoKind>(ev::ProtoEvent(*agent_event));
  event.external_event.value = serde::Value::string(raw);
  if (adapters_.empty()) {
    parsed.events.push_back(std::move(event));
    return parsed;
  }
  parsed.events.push_back(event);

  for (const auto& [name, adapter] : adapters_) {
    if (live.disabled_adapters.contains(name)) continue;
    auto added = adapter->adapt_event(event);
    if (!added) {
      if (log::enabled(Level::Error)) log_lin(Level::Error, "Error in adapter: " + added.error().debug());
      continue;
    }
    for (Event& extra : *added) {
      extra.external_event.value = serde::Value::string(raw);
      parsed.events.push_back(std::move(extra));
    }
  }
  return parsed;
}

std::unique_ptr<plugins::Monitor> make_monitor() { return std::make_unique<Monitor>(); }

}  // namespace zoral::plugins::lin
