// fake_host.h — a host for the signature tests: a real Linux context part (process table,
// groups, marks) behind the plugin interface, with the lookups the engine's host context
// answers for mark insertion. Another platform gives no Linux part.
#pragma once

#include "core/context/inner.h"
#include "core/plugin/plugin_host.h"
#include "core/plugin/testing/stub_host.h"
#include "core/report/report.h"

namespace zoral::plugins::signatures::testing {

class FakeHost : public plugins::testing::StubHost {
 public:
  explicit FakeHost(Platform platform = Platform::Linux) : StubHost(platform) {}
  context::LinuxHostContextFields fields;

  // Applies an event to the process table and groups, as the host's upkeep does before the
  // signatures see it.
  void upkeep(const Event& event) {
    fields.groups.on_linux_event(event);
    fields.connections.on_linux_event(event, fields.processes, fields.groups);
    fields.processes.on_linux_event(event);
  }

  context::LinuxHostContextFields* linux_part() override {
    return platform() == Platform::Linux ? &fields : nullptr;
  }
  marks::Marks* marks_table() override { return platform() == Platform::Linux ? &fields.marks : nullptr; }
  const marks::Marks* marks() const override { return platform() == Platform::Linux ? &fields.marks : nullptr; }
  std::optional<marks::GenericProcess> process_of_event(const Event& event) const override {
    if (const auto* p = fields.processes.find_by_event(event)) return marks::linux_process(*p);
    return std::nullopt;
  }
  std::optional<std::uint64_t> group_of_process(std::string_view uid) const override {
    return fields.groups.get_group_id_by_process(uid);
  }
  SystemTime host_time() const override { return SystemTime{1234, 0}; }
};

}  // namespace zoral::plugins::signatures::testing
