#include "ctl/dashboard/dashboard_model.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace travik::ctl {
namespace {

// A column's text as a decimal integer; anything else counts as 0.
int64_t Decimal(const std::string& text) {
  int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

Color LoadColor(double percent) { return percent <= 20 ? Color::kBlue : percent < 60 ? Color::kYellow : Color::kRed; }

void Trim(std::vector<double>& history, int box_width) {
  if (static_cast<int>(history.size()) > box_width - 4) history.erase(history.begin());
}

// Splits [from, from + size) at the fractions of `parts` (cumulative, rounded down).
std::vector<std::pair<int, int>> Split(int from, int size, const std::vector<double>& parts) {
  std::vector<std::pair<int, int>> out;
  double at = 0;
  for (double p : parts) {
    const int a = from + static_cast<int>(std::floor(size * at + 1e-9));
    at += p;
    const int b = from + static_cast<int>(std::floor(size * at + 1e-9));
    out.emplace_back(a, b - a);
  }
  return out;
}

}  // namespace

DashboardModel::DashboardModel() = default;

void DashboardModel::Rerender(const edrStatus& s, int cpu_box_width, int mem_box_width) {
  double cpu_percent = 0, mem_percent = 0;
  std::string mem_text;
  if (s.Active && s.Status) {
    status = {"Active", Color::kGreen};
    std::vector<std::string> active;
    for (const auto& p : s.Status->plugins()) {
      if (p.state() == proto::PLUGIN_STATE_ACTIVE) active.push_back(p.name());
    }
    std::sort(active.begin(), active.end());
    plugins.text = fmt::format("{}", fmt::join(active, ","));
    pid.text = std::to_string(s.Status->process_id());
    mid.text = s.Status->machine_id();
    const edrMetrics metrics = s.Metrics.value_or(edrMetrics{});
    const edrSystemMetrics sys = metrics.SystemInfo.value_or(edrSystemMetrics{});
    files.text = std::to_string(sys.OpenFds);
    cpu_percent = sys.CPUUsagePercents;
    mem_percent = sys.MemUsagePercents;
    mem_text = fmt::format("RSS: {} Mb, Virt: {} Mb", sys.MemRSS >> 20, sys.MemVirt >> 20);
    const edrNetMetrics net = metrics.NetInfo.value_or(edrNetMetrics{});
    int64_t total = 0, dropped = 0, user_dropped = 0;
    for (const auto& q : net.NetFilterQueues.value_or(std::vector<nfqLayout>{})) {
      total += Decimal(q.QueueTotal);
      dropped += Decimal(q.QueueDropped);
      user_dropped += Decimal(q.UserDropped);
    }
    nfqSize.text = std::to_string(total);
    nfqDrops.text = std::to_string(dropped);
    nfqUDrops.text = std::to_string(user_dropped);
    received.text = fmt::format("{} Kb", net.BytesReceived >> 10);
    sent.text = fmt::format("{} Kb", net.BytesSent >> 10);
  } else {
    status = {"Inactive", Color::kRed};
    for (TextCell* cell : {&pid, &mid, &files, &received, &sent, &nfqSize, &nfqDrops, &nfqUDrops}) cell->text = "-";
  }
  cpu.title = fmt::format("{}: {:.2f} %", "CPU usage", cpu_percent);
  mem.title = fmt::format("{}: {:.2f} % {}", "Memory usage", mem_percent, mem_text);
  mem.history.push_back(mem_percent);
  cpu.history.push_back(cpu_percent);
  cpu.line = LoadColor(cpu_percent);
  Trim(mem.history, mem_box_width);
  Trim(cpu.history, cpu_box_width);
}

std::vector<std::pair<const TextCell*, Rect>> DashboardModel::Cells(int width, int height) const {
  static const TextCell spacer;
  const auto cols = Split(0, width, {0.4, 0.6});
  const auto [lx, lw] = cols[0];
  const auto blocks = Split(0, height, {0.1, 0.3, 0.4, 0.2});
  std::vector<std::pair<const TextCell*, Rect>> out;
  out.push_back({&header, {lx, blocks[0].first, lw, blocks[0].second}});
  // Each block: rows of equal height; a row holds one cell or a label and its value.
  auto block = [&](std::pair<int, int> span, std::vector<std::pair<const TextCell*, const TextCell*>> rows) {
    const auto heights = Split(span.first, span.second, std::vector<double>(rows.size(), 1.0 / rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto [y, h] = heights[i];
      if (!rows[i].second) {
        out.push_back({rows[i].first, {lx, y, lw, h}});
        continue;
      }
      const auto parts = Split(lx, lw, {0.25, 0.75});
      out.push_back({rows[i].first, {parts[0].first, y, parts[0].second, h}});
      out.push_back({rows[i].second, {parts[1].first, y, parts[1].second, h}});
    }
  };
  block(blocks[1], {{&spacer, nullptr},
                    {&serviceTitle, nullptr},
                    {&statusLabel, &status},
                    {&pluginsLabel, &plugins},
                    {&pidLabel, &pid},
                    {&midLabel, &mid}});
  block(blocks[2], {{&spacer, nullptr},
                    {&networkTitle, nullptr},
                    {&receivedLabel, &received},
                    {&sentLabel, &sent},
                    {&nfqSizeLabel, &nfqSize},
                    {&nfqDropsLabel, &nfqDrops},
                    {&nfqUDropsLabel, &nfqUDrops}});
  block(blocks[3], {{&spacer, nullptr}, {&systemTitle, nullptr}, {&filesLabel, &files}});
  return out;
}

Rect DashboardModel::CpuBox(int width, int height) const {
  const auto right = Split(0, width, {0.4, 0.6})[1];
  const auto rows = Split(0, height, {0.5, 0.5});
  return {right.first, rows[0].first, right.second, rows[0].second};
}

Rect DashboardModel::MemBox(int width, int height) const {
  const auto right = Split(0, width, {0.4, 0.6})[1];
  const auto rows = Split(0, height, {0.5, 0.5});
  return {right.first, rows[1].first, right.second, rows[1].second};
}

}  // namespace travik::ctl
