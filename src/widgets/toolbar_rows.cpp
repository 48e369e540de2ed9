#include "widgets/toolbar_rows.h"

#include <algorithm>
#include <tuple>

namespace widgets {

namespace {

// What a layout of the items from some index on costs; smaller is better, compared in order.
struct Cost {
  int button_breaks = 0;
  int rows = 0;
  int widest = 0;

  auto key() const { return std::tie(button_breaks, rows, widest); }
};

}  // namespace

ToolbarLayout LayOutToolbar(const std::vector<ToolbarItem>& items, int width, int button_height, int edge) {
  ToolbarLayout layout;
  layout.places.resize(items.size());
  layout.height = edge;
  const std::size_t n = items.size();
  if (n == 0) return layout;

  // best[i]: the cheapest layout of items i..n-1 starting a fresh row at i; end[i]: where its
  // first row ends.
  std::vector<Cost> best(n + 1);
  std::vector<std::size_t> end(n + 1, n);
  std::vector<bool> feasible(n + 1, false);
  feasible[n] = true;

  for (std::size_t i = n; i-- > 0;) {
    // A row after a break starts with a button; the first row takes the items as they come.
    if (i > 0 && items[i].separator) continue;
    int running = 0;  // width of items i..j
    int content = 0;  // width up to the last button of the row
    int buttons = 0;
    for (std::size_t j = i; j < n; ++j) {
      running += items[j].width;
      if (!items[j].separator) {
        content = running;
        ++buttons;
      }
      const bool last_row = j + 1 == n;
      if (!last_row && items[j + 1].separator) continue;  // the next row would start with one
      if (!feasible[j + 1]) continue;
      if (buttons == 0 && !(last_row && i == 0)) continue;
      if (content > width && buttons > 1) continue;
      Cost cost = best[j + 1];
      cost.rows += 1;
      if (!last_row && !items[j].separator) cost.button_breaks += 1;
      cost.widest = std::max(cost.widest, content);
      // `<=`: among equals, the later end makes this row fuller.
      if (!feasible[i] || cost.key() <= best[i].key()) {
        best[i] = cost;
        end[i] = j;
        feasible[i] = true;
      }
    }
  }

  if (!feasible[0]) {
    // Only separators: they stand in one row.
    end[0] = n - 1;
  }

  int y = edge;
  for (std::size_t first = 0; first < n;) {
    std::size_t last = feasible[first] ? end[first] : n - 1;
    ToolbarRow row{first, last, 0};
    const bool breaks_at_separator = last + 1 < n && items[last].separator;
    if (breaks_at_separator) row.gap = items[last].width;
    int x = 0;
    for (std::size_t k = first; k <= last; ++k) {
      layout.places[k] = {x, y, items[k].width, button_height, breaks_at_separator && k == last};
      x += items[k].width;
    }
    layout.rows.push_back(row);
    y += button_height + row.gap;
    first = last + 1;
  }
  layout.height = y;
  return layout;
}

}  // namespace widgets
