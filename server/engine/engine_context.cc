// The engine's host context behind the scheduler's interface: one batch sets the host's
// machine id and certificate name and runs the context's helpers over the batch's agent
// events; the stored form is the context's own.
#include "server/engine/engine_context.h"

#include "core/context/host_context.h"
#include "core/events/events.h"

namespace zoral::server {
namespace {

class EngineContext : public HostContext {
 public:
  explicit EngineContext(context::HostContext c) : c_(std::move(c)) {}

  HostPlatformType platform() const override { return static_cast<HostPlatformType>(c_.platform()); }
  std::string schema_version() const override { return c_.schema_version; }
  void set_processed_at(std::chrono::system_clock::time_point t) override {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    c_.processed_at = types::SystemTime{ns / 1000000000, static_cast<std::uint32_t>(ns % 1000000000)};
  }

  Result<std::optional<ProcessOutput>> process(const Batch& batch, const ProcessOptions&) override {
    c_.generic().set_machine_id(std::string(batch.machine_id()));
    c_.generic().set_cert_name(std::string(batch.cert_name()));
    // The monitor plugin that turns a text batch into engine events is not loaded yet, so a
    // text batch carries no events for the helpers; the host's tables stay as they are.
    ProcessOutput out;
    out.external_events = batch.count_events();
    if (auto* requests = c_.generic().requests_mut()) {
      for (const auto& r : requests->take_pending()) {
        OutgoingRequest o;
        auto parsed = serde::parse_json(serde::to_json(r.value));
        if (parsed) o.value = std::move(*parsed);
        out.requests.push_back(std::move(o));
      }
    }
    if (auto* l = c_.generic().linux_part()) {
      for (const auto& v : l->solvane.take_verdicts()) {
        SolvaneFileVerdictReport r;
        auto parsed = serde::parse_json(serde::to_json(v));
        if (parsed) r.value = std::move(*parsed);
        out.verdicts.push_back(std::move(r));
      }
    }
    return std::optional<ProcessOutput>(std::move(out));
  }

  std::string to_json() const override {
    context::HostContext& c = const_cast<context::HostContext&>(c_);
    c.on_before_dump();  // sizes are refreshed right before every write
    return c_.to_json();
  }

 private:
  context::HostContext c_;
};

class EngineContextFactory : public HostContextFactory {
 public:
  std::unique_ptr<HostContext> make_default(HostPlatformType platform) const override {
    auto c = context::HostContext::default_for_platform(static_cast<context::HostPlatformType>(platform));
    c.schema_version = std::string(kSchemaVersion);
    return std::make_unique<EngineContext>(std::move(c));
  }
  Result<std::unique_ptr<HostContext>> load(std::string_view text) const override {
    auto c = context::HostContext::from_json(text);
    if (!c) return std::move(c).error();
    return std::unique_ptr<HostContext>(std::make_unique<EngineContext>(std::move(*c)));
  }
};

}  // namespace

std::shared_ptr<const HostContextFactory> make_engine_context_factory() {
  return std::make_shared<EngineContextFactory>();
}

}  // namespace zoral::server
