// The engine's host context behind the scheduler's interface: one batch runs through the
// context's plugins (monitor, helpers, signatures, scoring, reporting), and what must leave the
// engine (new-mark reports, requests, file verdicts, counts) goes back to the worker in its JSON
// form. The stored form is the context's own; a context read back gets fresh plugins from the
// loader first, then their stored states.
#include "server/engine/engine_context.h"

#include "core/context/host_context.h"
#include "core/context/plugin_host_impl.h"
#include "core/plugin/process.h"

namespace zoral::server {
namespace {

// A record in its stored JSON form, members in the record's own order.
template <class T>
serde::Value json_value(const T& v) {
  auto parsed = serde::parse_json(serde::to_json(v));
  return parsed ? std::move(*parsed) : serde::Value::null();
}

plugins::PluginsLiveConfig plugins_live(const ProcessOptions& options) {
  plugins::PluginsLiveConfig live;
  if (const PluginsLiveConfig* l = options.live_config) {
    live.disabled_signatures = l->disabled_signatures;
    live.disabled_helpers = l->disabled_helpers;
    live.disabled_adapters = l->disabled_adapters;
    live.disabled_scorings = l->disabled_scorings;
  }
  return live;
}

ProcessOutput output_of(plugins::ProcessedBatch done) {
  ProcessOutput out;
  out.marks.reserve(done.new_marks.size());
  for (const auto& m : done.new_marks) out.marks.push_back(StoredResult{json_value(m)});
  out.requests.reserve(done.requests.size());
  for (auto& r : done.requests) out.requests.push_back(StoredResult{std::move(r)});
  out.verdicts.reserve(done.solvane_files.size());
  for (const auto& v : done.solvane_files) out.verdicts.push_back(StoredResult{json_value(v)});
  out.external_events = done.raw_events_count;
  out.internal_events = done.events_count;
  for (const auto* r : {&done.report, &done.user_sigma_report})
    if (*r && (*r)->info().verdict) ++out.positive_reports;
  out.exec_stats = std::move(done.exec_stats);
  return out;
}

class EngineContext : public HostContext {
 public:
  explicit EngineContext(context::HostContext c) : c_(std::move(c)) {}

  HostPlatformType platform() const override { return static_cast<HostPlatformType>(c_.platform()); }
  std::string schema_version() const override { return c_.schema_version; }
  void set_processed_at(std::chrono::system_clock::time_point t) override {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    c_.processed_at = types::SystemTime{ns / 1000000000, static_cast<std::uint32_t>(ns % 1000000000)};
  }

  Result<std::optional<ProcessOutput>> process(const Batch& batch, const ProcessOptions& options) override {
    context::ContextPluginHost host(c_);
    context::ContextReportBuilder reports;
    plugins::ProcessShared shared;
    shared.reports = &reports;
    shared.buried_in_time = options.buried_in_time;
    // The worker always times the plugin runs.
    plugins::BatchOutcome outcome = plugins::process(host, batch, options.test, /*measure=*/true,
                                                     options.enable_extra_reports, plugins_live(options), shared);
    if (auto* failed = std::get_if<Error>(&outcome)) return std::move(*failed);
    if (std::holds_alternative<std::monostate>(outcome)) return std::optional<ProcessOutput>();
    return std::optional<ProcessOutput>(output_of(std::move(std::get<plugins::ProcessedBatch>(outcome))));
  }

  std::optional<ContextSizes> sizes() const override {
    const context::LinuxHostContextFields* l = c_.generic().linux_part();
    const context::MacosHostContextFields* m = l ? nullptr : c_.generic().macos_part();
    const context::WindowsHostContext* w = l || m ? nullptr : c_.generic().windows_part();
    if (!l && !m && !w) return std::nullopt;
    context::HostContextSizes parts = context::HostContextSizes::new_(c_);
    auto part = [&](const char* name) -> uint64_t {
      auto it = parts.inner.find(name);
      return it == parts.inner.end() ? 0 : it->second;
    };
    ContextSizes out;
    out.total = l ? serde::deep_size_of(*l) : m ? serde::deep_size_of(*m) : serde::deep_size_of(*w);
    if (w) {  // the members only the Windows part has
      out.files = part("files");
      out.msi = part("msi");
      out.registry = part("registry");
      out.services = part("services");
      out.groups = part("groups");
    }
    out.delayed = part("delayed");
    out.domains = part("domains");
    out.solvane = part("solvane");
    out.info = part("info");
    out.marks = part("marks");
    out.processes = part("processes");
    out.requests = part("requests");
    return out;
  }

  void attach_shared(const context::SharedHandles& shared) override { c_.generic().attach_shared(shared); }

  types::AwaitRequestsCounter take_await_requests() override {
    types::AwaitRequestsCounter out;
    if (context::Requests* r = c_.generic().requests_mut()) out.table() = std::exchange(r->new_requests_counter, {});
    return out;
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
  explicit EngineContextFactory(PluginLoader loader) : loader_(std::move(loader)) {}

  std::unique_ptr<HostContext> make_default(HostPlatformType platform) const override {
    auto c = context::HostContext::default_for_platform(static_cast<context::HostPlatformType>(platform));
    c.schema_version = std::string(kSchemaVersion);
    fill(c);
    return std::make_unique<EngineContext>(std::move(c));
  }

  Result<std::unique_ptr<HostContext>> load(std::string_view text) const override {
    auto c = context::HostContext::from_json(text);
    if (!c) return std::move(c).error();
    fill(*c);
    c->restore_plugin_states();  // fresh plugins first, then what they stored
    return std::unique_ptr<HostContext>(std::make_unique<EngineContext>(std::move(*c)));
  }

 private:
  void fill(context::HostContext& c) const {
    if (!loader_) return;
    context::ContextPluginHost host(c);
    loader_(host);
  }

  PluginLoader loader_;
};

}  // namespace

std::shared_ptr<const HostContextFactory> make_engine_context_factory(PluginLoader loader) {
  return std::make_shared<EngineContextFactory>(std::move(loader));
}

}  // namespace zoral::server
