#pragma once

#include <cstddef>
#include <vector>

namespace widgets {

// One toolbar item as the layout sees it: a fixed width, and whether it is a separator.
struct ToolbarItem {
  int width = 0;
  bool separator = false;
};

// Items first..last (inclusive) stand in one row; `gap` pixels of empty space follow below it.
struct ToolbarRow {
  std::size_t first = 0;
  std::size_t last = 0;
  int gap = 0;
};

struct ToolbarPlace {
  int x = 0, y = 0, width = 0, height = 0;
  // A separator that ends its row: its width has become the gap under the row, so it is not drawn.
  bool wraps = false;
};

struct ToolbarLayout {
  std::vector<ToolbarRow> rows;
  std::vector<ToolbarPlace> places;  // one per item, relative to the toolbar's top-left corner
  int height = 0;                    // the edge line, the rows and the gaps between them
};

inline constexpr int kToolbarEdge = 2;           // the edge line along the top
inline constexpr int kToolbarButtonHeight = 24;  // the height of every row

// Lays the items out left to right in rows no wider than `width`.
//
// Rows break where the items do not fit. A break goes after a separator wherever one can take
// it, and the separator's width becomes the gap under its row; a row never starts with a
// separator, and separators at the end of a row may stand past the width (they carry no
// picture). Among the layouts with the fewest breaks between buttons, then the fewest rows,
// the one whose widest row is narrowest wins, so that the rows come out even; ties go to the
// layout whose first rows are fuller. A single button wider than `width` gets a row of its own.
ToolbarLayout LayOutToolbar(const std::vector<ToolbarItem>& items, int width,
                            int button_height = kToolbarButtonHeight, int edge = kToolbarEdge);

}  // namespace widgets
