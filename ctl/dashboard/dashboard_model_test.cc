#include "ctl/dashboard/dashboard_model.h"

#include <gtest/gtest.h>

namespace travik::ctl {
namespace {

edrStatus Active(double cpu) {
  edrStatus s;
  s.Active = true;
  auto& r = s.Status.emplace();
  r.set_process_id(42);
  r.set_machine_id("m-1");
  for (const auto& [name, state] : {std::pair{"procmon", proto::PLUGIN_STATE_ACTIVE},
                                    std::pair{"audit", proto::PLUGIN_STATE_INACTIVE},
                                    std::pair{"fswatch", proto::PLUGIN_STATE_ACTIVE}}) {
    auto* p = r.add_plugins();
    p->set_name(name);
    p->set_state(state);
  }
  auto& m = s.Metrics.emplace();
  auto& sys = m.SystemInfo.emplace();
  sys.CPUUsagePercents = cpu;
  sys.MemUsagePercents = 1.5;
  sys.MemRSS = 3u << 20;
  sys.MemVirt = 7u << 20;
  sys.OpenFds = 9;
  auto& net = m.NetInfo.emplace();
  net.BytesReceived = 4096;
  net.NetFilterQueues = std::vector<nfqLayout>{{"0", "1", "3", "2", "0", "7", "1", "9"},
                                               {"1", "1", "x", "2", "0", "1", "1", "9"}};
  return s;
}

TEST(DashboardModel, LoadingUntilTheFirstSnapshot) {
  DashboardModel m;
  int loading = 0;
  for (const auto& [cell, rect] : m.Cells(120, 40)) loading += cell->text == "Loading";
  EXPECT_EQ(loading, 10);
  EXPECT_EQ(m.cpu.title, "CPU usage");
  EXPECT_EQ(m.mem.title, "Memory usage");
  EXPECT_EQ(m.cpu.line, Color::kCyan);
}

TEST(DashboardModel, ReachableAgent) {
  DashboardModel m;
  m.Rerender(Active(12.345), 72, 72);
  EXPECT_EQ(m.status.text, "Active");
  EXPECT_EQ(m.status.color, Color::kGreen);
  EXPECT_EQ(m.plugins.text, "fswatch,procmon");
  EXPECT_EQ(m.pid.text, "42");
  EXPECT_EQ(m.files.text, "9");
  EXPECT_EQ(m.received.text, "4 Kb");
  EXPECT_EQ(m.nfqSize.text, "3");
  EXPECT_EQ(m.nfqDrops.text, "8");
  EXPECT_EQ(m.cpu.title, "CPU usage: 12.35 %");
  EXPECT_EQ(m.mem.title, "Memory usage: 1.50 % RSS: 3 Mb, Virt: 7 Mb");
  EXPECT_EQ(m.cpu.history, std::vector<double>{12.345});
}

TEST(DashboardModel, UnreachableAgentKeepsThePluginsText) {
  DashboardModel m;
  m.Rerender(edrStatus{}, 72, 72);
  EXPECT_EQ(m.status.text, "Inactive");
  EXPECT_EQ(m.status.color, Color::kRed);
  EXPECT_EQ(m.plugins.text, "Loading");
  for (const TextCell* c : {&m.pid, &m.mid, &m.files, &m.received, &m.sent, &m.nfqSize, &m.nfqDrops, &m.nfqUDrops}) {
    EXPECT_EQ(c->text, "-");
  }
  EXPECT_EQ(m.cpu.title, "CPU usage: 0.00 %");
  EXPECT_EQ(m.mem.title, "Memory usage: 0.00 % ");
  EXPECT_EQ(m.cpu.history, std::vector<double>{0});
  EXPECT_EQ(m.cpu.line, Color::kBlue);
}

TEST(DashboardModel, CpuLineColourAndHistoryTrimming) {
  for (const auto& [cpu, colour] : {std::pair{20.0, Color::kBlue}, std::pair{20.5, Color::kYellow},
                                    std::pair{60.0, Color::kRed}}) {
    DashboardModel m;
    m.Rerender(Active(cpu), 72, 72);
    EXPECT_EQ(m.cpu.line, colour) << cpu;
  }
  DashboardModel m;
  for (int i = 0; i < 10; ++i) m.Rerender(Active(i), 20, 20);
  EXPECT_EQ(m.cpu.history.size(), 10u);
  // A narrower box: one value fewer per refresh until it fits width - 4.
  m.Rerender(Active(10), 10, 10);
  EXPECT_EQ(m.cpu.history.size(), 10u);
  m.Rerender(Active(11), 10, 10);
  EXPECT_EQ(m.cpu.history.size(), 10u);
  EXPECT_EQ(m.cpu.history.front(), 2);
}

TEST(DashboardModel, GridProportions) {
  DashboardModel m;
  const Rect cpu = m.CpuBox(120, 40), mem = m.MemBox(120, 40);
  EXPECT_EQ(cpu.x, 48);
  EXPECT_EQ(cpu.width, 72);
  EXPECT_EQ(cpu.height, 20);
  EXPECT_EQ(mem.y, 20);
  for (const auto& [cell, rect] : m.Cells(120, 40)) {
    if (cell == &m.header) EXPECT_EQ(rect.height, 4);
    if (cell == &m.statusLabel) EXPECT_EQ(rect.width, 12);
    if (cell == &m.status) EXPECT_EQ(rect.x, 12);
  }
}

}  // namespace
}  // namespace travik::ctl
