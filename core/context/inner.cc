#include "core/context/inner.h"

#include "core/delayed/delayed.h"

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
}  // namespace

void update(LinuxHostContextFields& c, SystemTime now) {
  update_common(c, now);
  c.groups.update_with_processes_lin(c.processes);
}

void update(MacosHostContextFields& c, SystemTime now) {
  update_common(c, now);
  c.groups.value.update_with_processes(c.processes.processes());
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

std::string_view GenericHostContext::get_machine_id() const {
  if (auto* l = linux_part()) return l->info.machine_id;
  if (auto* m = macos_part()) return m->info.machine_id;
  return {};
}
std::string_view GenericHostContext::get_cert_name() const {
  if (auto* l = linux_part()) return l->info.cert_name;
  if (auto* m = macos_part()) return m->info.cert_name;
  return {};
}
void GenericHostContext::set_machine_id(std::string id) {
  if (auto* l = linux_part()) l->info.machine_id = std::move(id);
  else if (auto* m = macos_part()) m->info.machine_id = std::move(id);
}
void GenericHostContext::set_hostname(std::string hostname) {
  if (Info* i = info()) i->hostname = std::move(hostname);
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
void GenericHostContext::set_cert_name(std::string name) {
  if (auto* l = linux_part()) l->info.cert_name = std::move(name);
  else if (auto* m = macos_part()) m->info.cert_name = std::move(name);
}
Requests* GenericHostContext::requests_mut() {
  if (auto* l = linux_part()) return &l->requests.value;
  if (auto* m = macos_part()) return &m->requests.value;
  return nullptr;
}

void GenericHostContext::update(SystemTime now) {
  if (auto* l = linux_part()) context::update(*l, now);
  else if (auto* m = macos_part()) context::update(*m, now);
}

InnerHostContextV2 InnerFamily::upgrade(InnerHostContextV1&& v) {
  InnerHostContextV2 out;
  out.parts.set("autoruns", sz::Value::object());
  for (sz::Member& m : v.parts.members) out.parts.members.push_back(std::move(m));
  out.parts.set("tasks", sz::Value::object());
  return out;
}

GenericHostContext InnerFamily::upgrade(InnerHostContextV2&& v) {
  GenericHostContext g;
  g.v.emplace<0>(sz::Case<"Windows", WindowsHostContext>{WindowsHostContext{std::move(v.parts)}});
  return g;
}

}  // namespace zoral::context
