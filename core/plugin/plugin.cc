#include "core/plugin/plugin.h"

#include <fmt/format.h>

#include <string>
#include <unordered_set>

#include "core/logging/log.h"
#include "core/plugin/plugin_host.h"
#include "core/settings/sandbox_mode.h"

namespace zoral::plugins {
namespace {

// Debug form of a text: quoted, with quotes, backslashes and control characters escaped.
std::string debug_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c); else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

constexpr std::uint64_t kSandboxTtl = 9000;

}  // namespace

const std::unordered_set<std::string>& SHORT_TIME_SIGNATURES() {
  static const std::unordered_set<std::string> names{"diagnostic_liveprocess"};  // built once, thread-safe
  return names;
}

Result<void> Plugin::set_settings(const serde::Value&) {
  return Error::msg(fmt::format("settings for {} were not set", name()));
}

bool Helper::on_event(PluginHost& host, const Event& event) {
  switch (host.platform()) {
    case Platform::Windows: return host.windows_part() && on_windows_event(host, *host.windows_part(), event);
    case Platform::Linux: return host.linux_part() && on_linux_event(host, *host.linux_part(), event);
    case Platform::Macos: return host.macos_part() && on_macos_event(host, *host.macos_part(), event);
  }
  return false;
}

bool Signature::on_event(PluginHost& host, const Event& event, const TriggerReason& trigger) {
  // Only the Linux entry is reached by default; the other platforms' entries are for overrides.
  if (host.platform() != Platform::Linux || host.linux_part() == nullptr) return false;
  return on_linux_event(host, *host.linux_part(), event, trigger);
}

bool Signature::log_filtered_out(std::string_view machine_id, const Event& event) const {
  if (!log::enabled(log::Level::Debug)) return true;
  log::event(log::Level::Debug,
             fmt::format("[machine_id: {}] Event {} ({}) is filtered out in '{}'", machine_id,
                         debug_text(event.meta.id), event.e.variant_name(), name()),
             {}, std::source_location::current(), "zoral::plugins");
  return true;
}

Duration Signature::mark_ttl() const {
  if (SHORT_TIME_SIGNATURES().contains(std::string(name()))) return {300, 0};
  return {drovel_mode_enabled() ? kSandboxTtl : 600, 0};
}

Duration Signature::active_ttl() const {
  if (SHORT_TIME_SIGNATURES().contains(std::string(name()))) return {60, 0};
  return {drovel_mode_enabled() ? kSandboxTtl : 120, 0};
}

template <class T>
void Plugins<T>::load_states(std::map<std::string, serde::Value> stored) {
  for (const auto& [name, plugin] : map_) {
    auto it = stored.find(name);
    if (it == stored.end()) continue;  // keeps its fresh state
    serde::Value value = std::move(it->second);
    stored.erase(it);
    if (value.kind == serde::Kind::Null) continue;
    if (auto r = plugin->load_state(std::move(value)); !r && log::enabled(log::Level::Error)) {
      log::event(log::Level::Error, fmt::format("Error while loading plugin: {}: {}", name, r.error().to_string()),
                 {}, std::source_location::current(), "zoral::plugins");
    }
  }
  // What is left belongs to plugins this table no longer has; it goes without a word.
}

template class Plugins<Monitor>;
template class Plugins<Helper>;
template class Plugins<Signature>;
template class Plugins<Scoring>;
template class Plugins<Reporting>;

bool SignatureTable::add(std::unique_ptr<Signature> plugin) {
  by_kind_.clear();
  return Plugins<Signature>::add(std::move(plugin));
}

std::unique_ptr<Signature> SignatureTable::remove(std::string_view name) {
  by_kind_.clear();
  return Plugins<Signature>::remove(name);
}

void SignatureTable::build_index() const {
  by_kind_.assign(types::events::kKindCount, {});
  for (const auto& [name, sig] : *this) {
    auto kinds = sig->interested_kinds();
    if (kinds.empty()) {
      for (auto& list : by_kind_) list.push_back(sig.get());
    } else {
      for (std::size_t k : kinds)
        if (k < by_kind_.size()) by_kind_[k].push_back(sig.get());
    }
  }
}

const std::vector<Signature*>& SignatureTable::for_kind(std::size_t kind) const {
  if (by_kind_.empty()) build_index();
  static const std::vector<Signature*> kNone;
  return kind < by_kind_.size() ? by_kind_[kind] : kNone;
}

void set_drovel_mode(bool enabled) { settings::set_drovel_mode(enabled); }
bool drovel_mode_enabled() { return settings::drovel_mode_enabled(); }

}  // namespace zoral::plugins

