#include "ctl/dashboard/dashboard.h"

#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstring>

#include "ctl/dashboard/dashboard_model.h"
#include "ctl/status/snapshot.h"
#include "edr/core/log.h"

namespace travik::ctl {
namespace {

using SteadyClock = std::chrono::steady_clock;

short PairOf(Color c) {
  switch (c) {
    case Color::kRed: return 1;
    case Color::kGreen: return 2;
    case Color::kYellow: return 3;
    case Color::kBlue: return 4;
    case Color::kCyan: return 5;
    default: return 0;
  }
}

// Gives the terminal back however the dashboard ends.
struct Screen {
  SCREEN* screen = nullptr;
  ~Screen() {
    if (!screen) return;
    endwin();
    delscreen(screen);
  }
};

class Dashboard {
 public:
  Dashboard(const CtlEnv& env, bool utf8) : env_(env), utf8_(utf8) {}

  void Render(bool clear_first) {
    int h = 0, w = 0;
    getmaxyx(stdscr, h, w);
    if (clear_first) {
      clear();
    } else {
      erase();
    }
    for (const auto& [cell, rect] : model_.Cells(w, h)) DrawText(*cell, rect);
    DrawBox(model_.cpu, model_.CpuBox(w, h));
    DrawBox(model_.mem, model_.MemBox(w, h));
    refresh();
  }

  void Tick() {
    const edrStatus status = getEdrStatus(*env_.client, DeadlineIn(kStatusCallLimit), env_.paths.proc);
    int h = 0, w = 0;
    getmaxyx(stdscr, h, w);
    model_.Rerender(status, model_.CpuBox(w, h).width, model_.MemBox(w, h).width);
    Render(false);
  }

 private:
  void Put(int y, int x, int max_x, const std::string& text) {
    // Column by column, so nothing is drawn past the item's right edge.
    std::mbstate_t state{};
    const char* p = text.c_str();
    const char* end = p + text.size();
    for (int col = x; p < end && col < max_x; ++col) {
      const size_t n = utf8_ ? std::mbrlen(p, static_cast<size_t>(end - p), &state) : 1;
      const size_t len = (n == 0 || n > static_cast<size_t>(end - p)) ? 1 : n;
      mvaddnstr(y, col, p, static_cast<int>(len));
      p += len;
    }
  }

  void DrawText(const TextCell& cell, const Rect& r) {
    if (r.height <= 0 || r.width <= 2 || cell.text.empty()) return;
    attr_t attrs = COLOR_PAIR(PairOf(cell.color));
    if (cell.bold) attrs |= A_BOLD;
    attron(attrs);
    Put(r.y, r.x + 2, r.x + r.width, cell.text);
    attroff(attrs);
  }

  void DrawBox(const Sparkbox& box, const Rect& r) {
    if (r.width < 2 || r.height < 2) return;
    const int right = r.x + r.width - 1, bottom = r.y + r.height - 1;
    if (utf8_) {
      mvaddstr(r.y, r.x, "\u250c");
      mvaddstr(r.y, right, "\u2510");
      mvaddstr(bottom, r.x, "\u2514");
      mvaddstr(bottom, right, "\u2518");
      for (int x = r.x + 1; x < right; ++x) {
        mvaddstr(r.y, x, "\u2500");
        mvaddstr(bottom, x, "\u2500");
      }
      for (int y = r.y + 1; y < bottom; ++y) {
        mvaddstr(y, r.x, "\u2502");
        mvaddstr(y, right, "\u2502");
      }
    } else {
      mvaddch(r.y, r.x, ACS_ULCORNER);
      mvaddch(r.y, right, ACS_URCORNER);
      mvaddch(bottom, r.x, ACS_LLCORNER);
      mvaddch(bottom, right, ACS_LRCORNER);
      mvhline(r.y, r.x + 1, ACS_HLINE, r.width - 2);
      mvhline(bottom, r.x + 1, ACS_HLINE, r.width - 2);
      mvvline(r.y + 1, r.x, ACS_VLINE, r.height - 2);
      mvvline(r.y + 1, right, ACS_VLINE, r.height - 2);
    }
    Put(r.y, r.x + 2, right - 1, box.title);
    // The sparkline: one column per value, oldest on the left, a value of 100
    // filling the inner height.
    static const char* const kEighths[] = {" ", "\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587",
                                           "\u2588"};
    const int inner_h = r.height - 2, inner_w = r.width - 2;
    attron(COLOR_PAIR(PairOf(box.line)));
    for (size_t i = 0; i < box.history.size() && static_cast<int>(i) < inner_w; ++i) {
      const double v = std::clamp(box.history[i], 0.0, 100.0);
      const int eighths = static_cast<int>(v / 100 * inner_h * 8 + 0.5);
      const int x = r.x + 1 + static_cast<int>(i);
      for (int row = 0; row < inner_h; ++row) {
        const int fill = std::clamp(eighths - row * 8, 0, 8);
        if (fill == 0) break;
        const int y = bottom - 1 - row;
        if (utf8_) {
          mvaddstr(y, x, kEighths[fill]);
        } else {
          mvaddch(y, x, fill >= 4 ? '#' : '.');
        }
      }
    }
    attroff(COLOR_PAIR(PairOf(box.line)));
  }

  const CtlEnv& env_;
  bool utf8_;
  DashboardModel model_;
};

}  // namespace

void startTUI(const CtlEnv& env, int interval_ms) {
  if (interval_ms <= 0) interval_ms = 1000;
  std::setlocale(LC_ALL, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    log::Fatal("Failed to initialize the terminal dashboard: {}", "standard input and output must be a terminal");
  }
  Screen screen;
  screen.screen = newterm(nullptr, stdout, stdin);
  if (!screen.screen) {
    log::Fatal("Failed to initialize the terminal dashboard: {}", "unknown or unusable terminal type");
  }
  set_term(screen.screen);
  raw();  // Ctrl+C arrives as a key
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  if (has_colors()) {
    start_color();
    use_default_colors();
    init_pair(1, COLOR_RED, -1);
    init_pair(2, COLOR_GREEN, -1);
    init_pair(3, COLOR_YELLOW, -1);
    init_pair(4, COLOR_BLUE, -1);
    init_pair(5, COLOR_CYAN, -1);
  }
  Dashboard dashboard(env, utf8);
  dashboard.Render(false);
  const auto interval = std::chrono::milliseconds(interval_ms);
  auto next = SteadyClock::now() + interval;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - SteadyClock::now()).count();
    timeout(static_cast<int>(std::max<int64_t>(0, left)));
    const int key = getch();
    if (key == 'q' || key == 3) break;
    if (key == KEY_RESIZE) dashboard.Render(true);
    const auto now = SteadyClock::now();
    if (now >= next) {
      dashboard.Tick();
      // Ticks missed during a slow snapshot are not made up, beyond one.
      next += interval;
      if (next < SteadyClock::now()) next = SteadyClock::now();
    }
  }
}

}  // namespace travik::ctl
