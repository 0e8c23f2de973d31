#include "core/context/windows/host_context.h"

#include "core/delayed/delayed.h"
#include "core/serde/record_impl.h"

namespace zoral::context {

void update(WindowsHostContext& c, SystemTime now) {
  c.connections.update(now);
  c.com_objects.update(now);
  delayed::update(c.delayed.value, now);
  c.domains.update(now);
  c.solvane.update(now);
  c.info.time = now;
  c.marks.update(now);
  c.processes.remove_expired(now);
  // Runs after the process table's expiry so a blocking process that just left is seen gone.
  c.msi.update_with_processes_win(now, c.processes.processes);
  c.registry.update(now);
  c.services.update(now);
  c.requests.value.update(now);
}

}  // namespace zoral::context

namespace zoral::context::windows {

InnerHostContextV2 upgrade(InnerHostContextV1&& v) {
  InnerHostContextV2 out;
  out.delayed = std::move(v.delayed);
  out.domains = std::move(v.domains);
  out.solvane = std::move(v.solvane);
  out.files = std::move(v.files);
  out.info = std::move(v.info);
  out.marks = std::move(v.marks);
  out.msi = std::move(v.msi);
  out.processes = std::move(v.processes);
  out.requests = std::move(v.requests);
  out.registry = std::move(v.registry);
  out.services = std::move(v.services);
  out.groups = std::move(v.groups);
  return out;
}

WindowsHostContext upgrade(InnerHostContextV2&& v) {
  WindowsHostContext out;
  out.autoruns = std::move(v.autoruns);
  out.delayed = std::move(v.delayed);
  out.domains = std::move(v.domains);
  out.solvane = std::move(v.solvane);
  out.files = std::move(v.files);
  out.info = std::move(v.info);
  out.marks = std::move(v.marks);
  out.msi = std::move(v.msi);
  out.processes = std::move(v.processes);
  out.requests = std::move(v.requests);
  out.registry = std::move(v.registry);
  out.services = std::move(v.services);
  out.tasks = std::move(v.tasks);
  out.groups = std::move(v.groups);
  return out;
}

}  // namespace zoral::context::windows

namespace zoral::serde {
template struct Codec<context::WindowsHostContext>;
template struct Codec<context::InnerHostContextV1>;
template struct Codec<context::InnerHostContextV2>;
}  // namespace zoral::serde
