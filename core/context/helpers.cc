#include "core/context/helpers.h"

#include <fmt/format.h>

#include <source_location>

#include "core/context/inner.h"
#include "core/delayed/delayed.h"
#include "core/logging/log.h"
#include "core/plugin/plugin_host.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::context {
namespace {

namespace pb = ::qor::xdr::endpoint;
using plugins::PluginHost;
using types::events::Event;

// The agent event an engine event carries; null for the engine's own kinds.
const pb::Event* agent_event(const Event& event) {
  const auto* p = std::get_if<types::events::kProtoKind>(&event.e.v);
  return p ? p->event : nullptr;
}

// A protocol-buffer time as a point in time; none for one that cannot be one (nanoseconds out
// of range, or before the epoch, which cannot be stored).
std::optional<SystemTime> point_in_time(const google::protobuf::Timestamp& t) {
  if (t.seconds() < 0 || t.nanos() < 0 || t.nanos() > 999'999'999) return std::nullopt;
  return SystemTime{t.seconds(), static_cast<std::uint32_t>(t.nanos())};
}

// What every helper shares: a registration name, a type name, and its own value, the empty
// default of the table it keeps (made as the loader makes it, stored under its name, read back
// with the context; the helper itself works on the host's table, never on this value).
template <class Record, class Self>
class TableHelper : public plugins::Helper {
 public:
  TableHelper(std::string_view name, std::string_view type) : name_(name), type_(type) {}

  std::string_view name() const override { return name_; }
  std::string_view type_name() const override { return type_; }
  std::size_t object_size() const override { return sizeof(Self); }
  std::size_t heap_size() const override {
    sz::SizeCtx ctx;
    return sz::Codec<Record>::children(state_, ctx);
  }
  std::string debug() const override { return sz::debug(state_); }
  serde::Value serialize_erased() const override {
    auto v = sz::parse_json(sz::to_json(state_));  // keeps the record's member order
    return v ? std::move(*v) : serde::Value::null();
  }
  Result<void> load_state(serde::Value value) override {
    auto read = sz::from_value<Record>(value, sz::Policy::json_text());
    if (!read) return Error(ErrorKind::serde(SerdeError{read.error().message()}));
    state_ = std::move(*read);
    return {};
  }

 protected:
  Record state_{};

 private:
  std::string_view name_;
  std::string_view type_;
};

// The host's boot time, from the agent's heartbeats.
class InfoHelper final : public TableHelper<Info, InfoHelper> {
 public:
  InfoHelper() : TableHelper("info_lin", "Info") {}
  // Its texts are not measured; a fixed figure stands for them.
  std::size_t heap_size() const override { return 104; }
  bool on_linux_event(PluginHost&, LinuxHostContextFields& host, const Event& event) override {
    const pb::Event* e = agent_event(event);
    if (!e || !e->data().has_heartbeat()) return false;
    const auto& heartbeat = e->data().heartbeat();
    if (heartbeat.has_system() && heartbeat.system().has_boot_time()) {
      if (auto boot = point_in_time(heartbeat.system().boot_time())) host.info.last_pc_start_time = *boot;
    }
    return true;
  }
};

class ProcessesHelper final : public TableHelper<Processes, ProcessesHelper> {
 public:
  ProcessesHelper() : TableHelper("processes_lin", "Processes") {}
  bool on_linux_event(PluginHost&, LinuxHostContextFields& host, const Event& event) override {
    return host.processes.on_linux_event(event);
  }
};

class GroupsHelper final : public TableHelper<Groups, GroupsHelper> {
 public:
  GroupsHelper() : TableHelper("groups_lin", "Groups") {}
  bool on_linux_event(PluginHost&, LinuxHostContextFields& host, const Event& event) override {
    return host.groups.on_linux_event(event);
  }
};

class ConnectionsHelper final : public TableHelper<Connections, ConnectionsHelper> {
 public:
  ConnectionsHelper() : TableHelper("net_connections_lin", "Connections") {}
  bool on_linux_event(PluginHost&, LinuxHostContextFields& host, const Event& event) override {
    return host.connections.on_linux_event(event, host.processes, host.groups);
  }
};

// Releases the held events whose resource the event shows.
class DelayedHelper final : public TableHelper<delayed::Delayed, DelayedHelper> {
 public:
  DelayedHelper() : TableHelper("delayed", "Delayed") {}
  bool on_linux_event(PluginHost&, LinuxHostContextFields& host, const Event& event) override {
    return delayed::on_event(host.delayed.value, event);
  }
  bool on_macos_event(PluginHost&, MacosHostContextFields& host, const Event& event) override {
    return delayed::on_event(host.delayed.value, event);
  }
};

// Name resolutions come as their own agent event kind, which the agent's schema of this build
// does not carry; the Linux and macOS entries therefore find nothing to record.
class DomainsHelper final : public TableHelper<Domains, DomainsHelper> {
 public:
  DomainsHelper() : TableHelper("domains", "Domains") {}
};

// Files handed to the file-verdict service wait in the host's table for their verdict.
class SolvaneHelper final : public TableHelper<Solvane, SolvaneHelper> {
 public:
  SolvaneHelper() : TableHelper("solvane", "Solvane") {}
  bool on_linux_event(PluginHost& host, LinuxHostContextFields& part, const Event& event) override {
    constexpr std::size_t kUploaded = 6;  // SolvaneFileUploaded
    if (event.e.kind().value != kUploaded) return false;
    const sz::Value& raw = std::get<kUploaded>(event.e.v).value;
    SolvaneFile file;
    std::optional<Duration> ttl;
    if (raw.kind == sz::Kind::Object) {
      sz::Ctx ctx(sz::Policy::json_text());
      if (const sz::Value* f = raw.find("file")) (void)sz::Codec<SolvaneFile>::read(*f, file, ctx);
      if (const sz::Value* t = raw.find("ttl"); t && t->kind != sz::Kind::Null) {
        Duration d;
        if (sz::Codec<Duration>::read(*t, d, ctx)) ttl = d;
      }
    }
    if (auto err = part.solvane.add_file(file, event.meta.time, ttl); err && log::enabled(log::Level::Error)) {
      log::event(log::Level::Error, fmt::format("[machine_id: {}] Solvane::add_file {}", host.machine_id(), *err), {},
                 std::source_location::current(), "zoral::context::inner::solvane");
    }
    return true;
  }
};

// Requests are made by signatures and taken by the batch entry; events change nothing here.
class RequestsHelper final : public TableHelper<Requests, RequestsHelper> {
 public:
  RequestsHelper() : TableHelper("requests", "Requests") {}
};

}  // namespace

std::unique_ptr<plugins::Helper> make_linux_helper(std::string_view type_name) {
  if (type_name == "Info") return std::make_unique<InfoHelper>();
  if (type_name == "Processes") return std::make_unique<ProcessesHelper>();
  if (type_name == "Groups") return std::make_unique<GroupsHelper>();
  if (type_name == "Connections") return std::make_unique<ConnectionsHelper>();
  if (type_name == "Delayed") return std::make_unique<DelayedHelper>();
  if (type_name == "Domains") return std::make_unique<DomainsHelper>();
  if (type_name == "Solvane") return std::make_unique<SolvaneHelper>();
  if (type_name == "Requests") return std::make_unique<RequestsHelper>();
  return nullptr;
}

}  // namespace zoral::context
