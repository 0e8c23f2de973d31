// test_support.h — agent events, the helper pass over one event, and a log capture for the
// host-context tests.
#pragma once

#include <mutex>
#include <string>

#include "core/context/helpers.h"
#include "core/context/host_context.h"
#include "core/context/plugin_host_impl.h"
#include "core/events/events.h"
#include "core/logging/dispatcher.h"
#include "core/logging/sinks.h"
#include "core/plugin/dispatch.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::context::testing {

namespace pb = ::qor::xdr::endpoint;

inline pb::Process agent_process(std::string uid, int pid, std::string parent = "", std::string image = "") {
  pb::Process p;
  p.set_process_uuid(std::move(uid));
  p.set_process_id(pid);
  if (!parent.empty()) p.set_parent_process_uuid(std::move(parent));
  if (!image.empty()) p.mutable_image()->mutable_file()->set_path(std::move(image));
  return p;
}

inline types::events::Event engine_event(const pb::Event& e, std::int64_t secs, std::string machine_id = "m1") {
  types::events::Event out;
  out.meta.id = e.event_id();
  out.meta.machine_id = std::move(machine_id);
  out.meta.time = types::SystemTime{secs, 0};
  out.e = types::events::Events::make<types::events::kProtoKind>(types::events::ProtoEvent(e));
  return out;
}

inline pb::Event exec_event(const pb::Process& parent, const pb::Process& target, int group_id) {
  pb::Event e;
  e.set_event_id("exec-" + target.process_uuid());
  *e.mutable_process() = parent;
  *e.mutable_data()->mutable_process_exec()->mutable_target() = target;
  if (group_id) e.mutable_data()->mutable_process_exec()->mutable_group_info()->set_group_id(group_id);
  return e;
}

inline pb::Event exit_event(const pb::Process& p) {
  pb::Event e;
  e.set_event_id("exit-" + p.process_uuid());
  *e.mutable_process() = p;
  e.mutable_data()->mutable_process_exit()->set_exit_code(0);
  return e;
}

inline pb::Event connect_event(const pb::Process& p, std::string local, int lport, std::string remote, int rport,
                               int direction) {
  pb::Event e;
  e.set_event_id("conn-" + p.process_uuid());
  *e.mutable_process() = p;
  auto* est = e.mutable_data()->mutable_network_connection_established();
  est->mutable_connection()->mutable_local()->set_address(std::move(local));
  est->mutable_connection()->mutable_local()->set_port(lport);
  est->mutable_connection()->mutable_remote()->set_address(std::move(remote));
  est->mutable_connection()->mutable_remote()->set_port(rport);
  est->mutable_connection()->set_transport_protocol("tcp");
  est->set_direction(static_cast<pb::NetworkDirection>(direction));
  return e;
}

inline constexpr std::string_view kLinuxHelpers[] = {"Info",   "Processes", "Groups",  "Connections",
                                                   "Delayed", "Domains",  "Solvane", "Requests"};

inline void load_linux_helpers(HostContext& ctx) {
  for (std::string_view type : kLinuxHelpers) ctx.plugins.helpers.add(make_linux_helper(type));
}

// The helper pass of a batch over one event: the eight Linux helpers (loaded when the table is
// empty), in name order.
inline void run_helpers(HostContext& ctx, const types::events::Event& event) {
  if (ctx.plugins.helpers.empty()) load_linux_helpers(ctx);
  ContextPluginHost host(ctx);
  (void)plugins::on_helper_event(host, event, false, {});
}

// Everything the engine log writes, at every level, collected in memory.
class LogCapture {
 public:
  static LogCapture& get() {
    static LogCapture* c = [] {
      auto* cap = new LogCapture;
      auto d = std::make_unique<logging::Dispatcher>();
      auto writer = std::make_shared<logging::NonBlockingWriter>(std::make_unique<Into>(cap));
      d->layers.emplace_back(logging::Layer::Format::Text, logging::Level::Trace, writer);
      d->max = logging::Level::Trace;
      logging::install_dispatcher(std::move(d));
      cap->writer_ = writer;
      return cap;
    }();
    return *c;
  }
  std::string take() {
    writer_->flush(std::chrono::milliseconds(2000));
    std::lock_guard l(mu_);
    return std::exchange(text_, {});
  }

 private:
  struct Into : logging::Sink {
    explicit Into(LogCapture* c) : c(c) {}
    void write(std::string_view d) override { std::lock_guard l(c->mu_); c->text_ += d; }
    LogCapture* c;
  };
  std::mutex mu_;
  std::string text_;
  std::shared_ptr<logging::NonBlockingWriter> writer_;
};

}  // namespace zoral::context::testing
