// manager_switches.cc — what other parts of the agent ask of the plugin
// manager while it runs: switching plugins and event types, plugin commands,
// and the status listing.
#include <fmt/format.h>

#include "edr/core/log.h"
#include "edr/plugin/manager.h"

namespace travik::plugin {

Result<void> Manager::UpdateLoadedPlugins(const PluginType& type, bool enable) {
  if (type == "all") {
    for (const auto& t : sensors_.Names()) (void)UpdateLoadedPlugins(t, enable);
    return Ok();
  }
  const bool active = IsActive(type);
  if (enable && !active) {
    bool have = false;
    {
      std::lock_guard lk(pluginStatesLock_);
      have = pluginStates_.count(type) != 0;
    }
    if (!have) {
      if (auto r = LoadPlugin(type); !r) {
        log::Warn("{} plugin not loaded: {}", type, r.error().message());
        return r;
      }
      log::Debug("{} plugin loaded", type);
    }
    if (auto r = InitializePlugin(type); !r) {
      log::Warn("{} plugin not initialized: {}", type, r.error().message());
      return r;
    }
    log::Debug("{} plugin initialized", type);
    if (auto r = StartPlugin(type); !r) {
      log::Warn("{} plugin not started: {}", type, r.error().message());
      return r;
    }
    log::Debug("{} plugin started", type);
    return Ok();
  }
  if (!enable && active) {
    if (auto r = ExitPlugin(type); !r) return r;
    DeletePlugin(type);
  }
  return Ok();
}

void Manager::UpdateEventStatus(int32_t event_type, bool enable) {
  const PluginType owner = EventTypeToPlugin(event_type);
  if (owner.empty()) return;
  std::vector<PluginType> targets = owner == "all" ? sensors_.Names() : std::vector<PluginType>{owner};
  for (const auto& t : targets) {
    plugin::Command cmd;
    cmd.Name = enable ? "enable-event" : "disable-event";
    cmd.Data = nlohmann::json{{"event", event_type}};
    (void)Command(t, cmd);
  }
}

ResultOrError Manager::Command(const PluginType& type, const plugin::Command& cmd) {
  std::shared_ptr<Record> rec;
  {
    std::lock_guard lk(pluginStatesLock_);
    auto it = pluginStates_.find(type);
    if (it == pluginStates_.end()) return ResultOrError{{}, ErrPluginNotFound()};
    rec = it->second;
  }
  // The command runs outside the table mutex so a slow plugin holds no one else up.
  return rec->plugin->command(cmd);
}

ResultOrError Manager::commandLocked(const PluginType& type, const plugin::Command& cmd) {
  auto it = pluginStates_.find(type);
  if (it == pluginStates_.end()) return ResultOrError{{}, ErrPluginNotFound()};
  return it->second->plugin->command(cmd);
}

bool Manager::IsActive(const PluginType& type) {
  std::lock_guard lk(pluginStatesLock_);
  auto it = pluginStates_.find(type);
  return it != pluginStates_.end() && it->second->state == PluginState::Active;
}

std::vector<PluginType> Manager::EnumerateWithState(PluginState state) {
  std::lock_guard lk(pluginStatesLock_);
  std::vector<PluginType> out;
  for (const auto& [name, rec] : pluginStates_) {
    if (rec->state == state) out.push_back(name);
  }
  return out;
}

proto::PluginStatus Manager::apiPluginStatusAdapter(const Record& rec, int brief) {
  proto::PluginStatus st;
  if (rec.isBpf) {
    auto p = rec.plugin->link().plugin;
    if (IBPFClient* bpf = p ? p->AsBPFPlugin() : nullptr) {
      auto* out = st.mutable_bpf_status();
      for (auto& probe : bpf->GetProbeStatus()) *out->add_probes() = probe;
      for (auto& [id, es] : bpf->GetEventStatus()) (*out->mutable_event_status())[static_cast<int32_t>(id)] = es;
    }
  }
  st.set_name(rec.name);
  st.set_state(static_cast<proto::PluginState>(rec.state));
  if (rec.started) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(rec.lastStart.time_since_epoch()).count();
    st.mutable_last_start()->set_seconds(ns / 1000000000);
    st.mutable_last_start()->set_nanos(static_cast<int32_t>(ns % 1000000000));
  } else {
    // The zero time: 0001-01-01T00:00:00Z.
    st.mutable_last_start()->set_seconds(-62135596800);
  }
  st.set_n_starts(rec.starts);
  st.set_type(rec.conf.meta ? rec.conf.meta->type : "");
  if (rec.state == PluginState::Active && brief == 0) {
    plugin::Command cmd;
    cmd.Name = "status";
    ResultOrError r = commandLocked(rec.name, cmd);
    const SensorDescriptor* sensor = sensors_.Find(rec.name);
    if (!r.HasError() && r.HasResult() && sensor && sensor->fill_status) sensor->fill_status(r.Value, st);
  }
  return st;
}

std::vector<proto::PluginStatus> Manager::ListPlugins(int brief) {
  std::lock_guard lk(pluginStatesLock_);
  std::map<std::string, proto::PluginStatus> out;
  for (const auto& [name, rec] : pluginStates_) out[name] = apiPluginStatusAdapter(*rec, brief);
  std::error_code ec;
  const std::filesystem::path dir = context_.Runtime.PluginsDir;
  auto it = std::filesystem::recursive_directory_iterator(
      dir, std::filesystem::directory_options::skip_permission_denied, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string base = it->path().filename().string();
    if (base.size() <= 10 || !base.ends_with("_config.yml")) continue;
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    auto text = ReadPluginFile(it->path());
    if (!text) {
      log::Err("Unable to open plugin config ({}): {}", it->path().string(), text.error().message());
      continue;
    }
    auto conf = ParsePluginConfig(*text);
    if (!conf) {
      log::Err("Unable to load plugin {} config: {}", it->path().string(), conf.error().message());
      continue;
    }
    if (!conf->meta) {
      log::Err("Loading plugin without metadata prohibited");
      continue;
    }
    bool excluded = false;
    for (const auto& ex : context_.Runtime.ExcludePlugins) excluded = excluded || ex == conf->name || ex == "all";
    if (excluded) {
      out.erase(conf->name);
      continue;
    }
    if (!out.count(conf->name)) {
      proto::PluginStatus st;
      st.set_name(conf->name);
      st.set_state(proto::PLUGIN_STATE_INACTIVE);
      st.set_type(conf->meta->type);
      out[conf->name] = st;
    }
  }
  std::vector<proto::PluginStatus> list;
  for (auto& [name, st] : out) list.push_back(std::move(st));
  return list;
}

}  // namespace travik::plugin
