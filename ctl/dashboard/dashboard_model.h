// dashboard_model.h — what the status dashboard shows, apart from drawing:
// its text cells, box titles and the two histories, the rules by which a
// snapshot changes them, and where the grid places every item on a screen.
#pragma once

#include <string>
#include <vector>

#include "ctl/status/snapshot.h"

namespace travik::ctl {

enum class Color { kDefault, kRed, kGreen, kYellow, kBlue, kCyan };

struct TextCell {
  std::string text;
  Color color = Color::kDefault;
  bool bold = false;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Sparkbox {
  std::string title;
  std::vector<double> history;  // values of 0 to 100, oldest first
  Color line = Color::kDefault;
};

class DashboardModel {
 public:
  DashboardModel();

  // Writes one snapshot in; `cpu_box_width` and `mem_box_width` are the
  // boxes' widths in columns, border included.
  void Rerender(const edrStatus& status, int cpu_box_width, int mem_box_width);

  // Every cell, each with its rectangle on a `width` × `height` screen.
  std::vector<std::pair<const TextCell*, Rect>> Cells(int width, int height) const;
  Rect CpuBox(int width, int height) const;
  Rect MemBox(int width, int height) const;

  TextCell header{"Morvane EDR", Color::kDefault, true};
  TextCell serviceTitle{"Service:", Color::kDefault, true};
  TextCell systemTitle{"System:", Color::kDefault, true};
  TextCell networkTitle{"Network:", Color::kDefault, true};
  TextCell statusLabel{"* Status:"}, pluginsLabel{"* Plugins:"}, pidLabel{"* PID:"}, midLabel{"* MID:"};
  TextCell filesLabel{"* Files:"}, receivedLabel{"* Received: "}, sentLabel{"* Sent:"};
  TextCell nfqSizeLabel{"* NFQ Size: "}, nfqDropsLabel{"* NFQ Drops:"}, nfqUDropsLabel{"* NFQ UDrops:"};
  TextCell status{"Loading"}, plugins{"Loading"}, pid{"Loading"}, mid{"Loading"}, files{"Loading"};
  TextCell received{"Loading"}, sent{"Loading"}, nfqSize{"Loading"}, nfqDrops{"Loading"}, nfqUDrops{"Loading"};
  Sparkbox cpu{"CPU usage", {}, Color::kCyan};
  Sparkbox mem{"Memory usage", {}, Color::kDefault};
};

}  // namespace travik::ctl
