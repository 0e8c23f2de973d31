#include "core/context/inner.h"

#include "core/delayed/delayed.h"
#include "core/serde/enums_impl.h"
#include "core/serde/versioned_impl.h"

namespace zoral::context {

HostPlatformType platform_from_monitor_or_default(std::string_view monitor) {
  if (monitor.size() > 3 && monitor.starts_with("lin_")) return HostPlatformType::Linux;
  if (monitor.size() > 3 && monitor.starts_with("mac_")) return HostPlatformType::Macos;
  return HostPlatformType::Windows;
}

namespace {
template <class C>
void update_common(C& c, SystemTime now) {
  delayed::update(c.delayed.value, now);
  c.domains.update(now);
  c.solvane.update(now);
  c.info.time = now;
  c.marks.update(now);
  c.processes.remove_expired(now);
  c.requests.value.update(now);
}

// The platform part inside one alternative of the union.
WindowsHostContext& part_of(sz::Case<"Windows", WindowsHostContext>& c) { return c.value; }
const WindowsHostContext& part_of(const sz::Case<"Windows", WindowsHostContext>& c) { return c.value; }
LinuxHostContextFields& part_of(sz::Case<"Linux", LinuxHostContext>& c) { return c.value.value; }
const LinuxHostContextFields& part_of(const sz::Case<"Linux", LinuxHostContext>& c) { return c.value.value; }
MacosHostContextFields& part_of(sz::Case<"Macos", MacosHostContext>& c) { return c.value.value; }
const MacosHostContextFields& part_of(const sz::Case<"Macos", MacosHostContext>& c) { return c.value.value; }

// Runs `fn` on whichever platform part is held.
template <class G, class Fn>
decltype(auto) on_part(G& g, Fn&& fn) {
  return std::visit([&](auto& alt) -> decltype(auto) { return fn(part_of(alt)); }, g.v);
}
}  // namespace

void update(LinuxHostContextFields& c, SystemTime now) {
  update_common(c, now);
  c.groups.update_with_processes_lin(c.processes);
}

void update(MacosHostContextFields& c, SystemTime now) {
  update_common(c, now);
  c.groups.update_with_processes_mac(c.processes);
}

GenericHostContext GenericHostContext::default_for_platform(HostPlatformType platform) {
  GenericHostContext g;
  switch (platform) {
    case HostPlatformType::Linux: g.v.emplace<1>(); break;
    case HostPlatformType::Macos: g.v.emplace<2>(); break;
    default: g.v.emplace<0>(); break;
  }
  return g;
}

WindowsHostContext* GenericHostContext::windows_part() {
  auto* c = std::get_if<0>(&v);
  return c ? &c->value : nullptr;
}
const WindowsHostContext* GenericHostContext::windows_part() const {
  auto* c = std::get_if<0>(&v);
  return c ? &c->value : nullptr;
}
LinuxHostContextFields* GenericHostContext::linux_part() {
  auto* c = std::get_if<1>(&v);
  return c ? &c->value.value : nullptr;
}
const LinuxHostContextFields* GenericHostContext::linux_part() const {
  auto* c = std::get_if<1>(&v);
  return c ? &c->value.value : nullptr;
}
MacosHostContextFields* GenericHostContext::macos_part() {
  auto* c = std::get_if<2>(&v);
  return c ? &c->value.value : nullptr;
}
const MacosHostContextFields* GenericHostContext::macos_part() const {
  auto* c = std::get_if<2>(&v);
  return c ? &c->value.value : nullptr;
}

GenericHostContextRef GenericHostContext::as_ref() const {
  GenericHostContextRef r;
  switch (v.index()) {
    case 0: r.v.emplace<0>(windows_part()); break;
    case 1: r.v.emplace<1>(linux_part()); break;
    default: r.v.emplace<2>(macos_part()); break;
  }
  return r;
}
GenericHostContextMut GenericHostContext::as_mut() {
  GenericHostContextMut r;
  switch (v.index()) {
    case 0: r.v.emplace<0>(windows_part()); break;
    case 1: r.v.emplace<1>(linux_part()); break;
    default: r.v.emplace<2>(macos_part()); break;
  }
  return r;
}

std::string_view GenericHostContext::get_machine_id() const {
  return on_part(*this, [](const auto& c) -> std::string_view { return c.info.machine_id; });
}
std::string_view GenericHostContext::get_cert_name() const {
  return on_part(*this, [](const auto& c) -> std::string_view { return c.info.cert_name; });
}
void GenericHostContext::set_machine_id(std::string id) {
  on_part(*this, [&](auto& c) { c.info.machine_id = std::move(id); });
}
void GenericHostContext::set_cert_name(std::string name) {
  on_part(*this, [&](auto& c) { c.info.cert_name = std::move(name); });
}

const Requests* GenericHostContext::requests() const {
  return on_part(*this, [](const auto& c) -> const Requests* { return &c.requests.value; });
}
Requests* GenericHostContext::requests_mut() {
  return on_part(*this, [](auto& c) -> Requests* { return &c.requests.value; });
}

const SharedHandles& GenericHostContext::handles() const {
  return on_part(*this, [](const auto& c) -> const SharedHandles& { return c.handles; });
}
SharedHandles& GenericHostContext::handles_mut() {
  return on_part(*this, [](auto& c) -> SharedHandles& { return c.handles; });
}
// Moving the caller's reference in releases the part's old one; the object goes only with its
// last reference.
void GenericHostContext::set_whitelist(WhitelistHandle h) { handles_mut().whitelist = std::move(h); }
void GenericHostContext::set_suricata(SuricataHandle h) { handles_mut().suricata = std::move(h); }
void GenericHostContext::set_user_rules_enabled(FlagHandle h) { handles_mut().user_rules_enabled = std::move(h); }
void GenericHostContext::set_user_rules_filters(LuceneHandle h) { handles_mut().user_rules_filters = std::move(h); }
void GenericHostContext::set_user_rules_signature(LuceneHandle h) { handles_mut().user_rules_signature = std::move(h); }

void GenericHostContext::attach_shared(const SharedHandles& shared) {
  set_whitelist(shared.whitelist);
  set_suricata(shared.suricata);
  set_user_rules_enabled(shared.user_rules_enabled);
  set_user_rules_filters(shared.user_rules_filters);
  set_user_rules_signature(shared.user_rules_signature);
}

void GenericHostContext::set_hostname(std::string hostname) {
  if (WindowsHostContext* w = windows_part()) w->info.hostname = std::move(hostname);
  else if (Info* i = info()) i->hostname = std::move(hostname);
}
Info* GenericHostContext::info() {
  if (auto* l = linux_part()) return &l->info;
  if (auto* m = macos_part()) return &m->info;
  return nullptr;
}
const Info* GenericHostContext::info() const {
  if (auto* l = linux_part()) return &l->info;
  if (auto* m = macos_part()) return &m->info;
  return nullptr;
}

void GenericHostContext::update(SystemTime now) {
  on_part(*this, [&](auto& c) { context::update(c, now); });
}

InnerHostContextV2 InnerFamily::upgrade(InnerHostContextV1&& v) { return windows::upgrade(std::move(v)); }

GenericHostContext InnerFamily::upgrade(InnerHostContextV2&& v) {
  GenericHostContext g;
  g.v.emplace<0>(sz::Case<"Windows", WindowsHostContext>{windows::upgrade(std::move(v))});
  return g;
}

}  // namespace zoral::context

namespace zoral::serde {
template struct Codec<context::LinuxHostContextFields>;
template struct Codec<context::MacosHostContextFields>;
template struct Codec<context::LinuxHostContext>;
template struct Codec<context::MacosHostContext>;
template struct Codec<context::GenericHostContextBase>;
template struct Codec<Versioned<context::InnerFamily>>;
}  // namespace zoral::serde
