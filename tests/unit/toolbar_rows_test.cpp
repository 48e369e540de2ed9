#include "widgets/toolbar_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using widgets::LayOutToolbar;
using widgets::ToolbarItem;

// The main window's toolbar: 主页, |, 后退, 前进, |, 停止, 刷新, |(ToolButton11), 在线升级, 官方网站, |, |,
// 关闭.
const std::vector<ToolbarItem> kMainToolbar = {
    {61, false}, {8, true},    {55, false},  {55, false}, {8, true}, {55, false}, {55, false},
    {8, true},   {109, false}, {111, false}, {8, true},   {1, true}, {55, false},
};

// Rows as "first-last" index ranges, e.g. "0-7 8-12".
std::string Rows(const widgets::ToolbarLayout& layout) {
  std::string text;
  for (const auto& row : layout.rows) {
    if (!text.empty()) text += ' ';
    text += std::to_string(row.first);
    if (row.last != row.first) text += "-" + std::to_string(row.last);
  }
  return text;
}

TEST(ToolbarRows, MainToolbarAtEveryWidth) {
  struct Case {
    int width;
    const char* rows;
    int height;
  } cases[] = {
      {2000, "0-12", 26},
      {589, "0-12", 26},      // exactly the thirteen items
      {588, "0-7 8-12", 58},  // one pixel short: the break is at ToolButton11
      {534, "0-7 8-12", 58},  // the two separators before 关闭 fit, 关闭 does not
      {525, "0-7 8-12", 58},
      {414, "0-7 8-12", 58},
      {413, "0-7 8-12", 58},  // 在线升级 no longer fits after the separator
      {305, "0-7 8-12", 58},
      {298, "0-7 8-12", 58},  // ToolButton11 itself stands past the edge
      {297, "0-7 8-12", 58},  // the first row's buttons exactly fill the width
      {296, "0-4 5-7 8-12", 24 * 3 + 8 + 8 + 2},
      {284, "0-4 5-7 8-12", 90},
      {283, "0-4 5-7 8-11 12", 24 * 4 + 8 + 8 + 1 + 2},
      {220, "0-4 5-7 8-11 12", 115},                    // 在线升级 and 官方网站 just fit side by side
      {219, "0-4 5-7 8 9-12", 24 * 4 + 8 + 8 + 0 + 2},  // only now a break between two buttons
      {179, "0-4 5-7 8 9-12", 114},
      {178, "0-1 2-4 5-7 8 9-12", 24 * 5 + 8 + 8 + 8 + 2},
      {111, "0-1 2-4 5-7 8 9-11 12", 171},  // 官方网站 fits, 关闭 no longer beside it
      {110, "0-1 2-4 5-7 8 9-11 12", 24 * 6 + 8 + 8 + 8 + 1 + 2},  // 官方网站 alone, wider than the bar
      {60, "0-1 2 3-4 5 6-7 8 9-11 12", 24 * 8 + 8 + 8 + 8 + 1 + 2},
      {0, "0-1 2 3-4 5 6-7 8 9-11 12", 219},
  };
  for (const auto& c : cases) {
    const auto layout = LayOutToolbar(kMainToolbar, c.width);
    EXPECT_EQ(Rows(layout), c.rows) << "width " << c.width;
    EXPECT_EQ(layout.height, c.height) << "width " << c.width;
  }
}

TEST(ToolbarRows, PlacesItemsAtTheirOwnWidthsBelowTheEdge) {
  const auto one_row = LayOutToolbar(kMainToolbar, 761);
  int x = 0;
  for (std::size_t k = 0; k < kMainToolbar.size(); ++k) {
    const auto& place = one_row.places[k];
    EXPECT_EQ(place.x, x) << k;
    EXPECT_EQ(place.y, 2) << k;
    EXPECT_EQ(place.width, kMainToolbar[k].width) << k;
    EXPECT_EQ(place.height, 24) << k;
    EXPECT_FALSE(place.wraps) << k;
    x += kMainToolbar[k].width;
  }
  EXPECT_EQ(x, 589);

  const auto two_rows = LayOutToolbar(kMainToolbar, 500);
  EXPECT_TRUE(two_rows.places[7].wraps);  // its width is the gap, it is not drawn
  EXPECT_EQ(two_rows.rows[0].gap, 8);
  EXPECT_EQ(two_rows.rows[1].gap, 0);
  EXPECT_EQ(two_rows.places[8].x, 0);
  EXPECT_EQ(two_rows.places[8].y, 2 + 24 + 8);
  EXPECT_EQ(two_rows.places[12].x, 109 + 111 + 8 + 1);
  EXPECT_EQ(two_rows.places[12].y, 34);
  for (std::size_t k = 0; k < kMainToolbar.size(); ++k) {
    EXPECT_EQ(two_rows.places[k].wraps, k == 7) << k;
  }
}

TEST(ToolbarRows, BreaksBetweenButtonsOnlyWhenNoSeparatorCanTakeIt) {
  // Four buttons and no separator: rows of whole buttons, as even as they come, no gaps.
  const std::vector<ToolbarItem> plain = {{50, false}, {50, false}, {50, false}, {50, false}};
  EXPECT_EQ(Rows(LayOutToolbar(plain, 200)), "0-3");
  EXPECT_EQ(Rows(LayOutToolbar(plain, 199)), "0-1 2-3");
  EXPECT_EQ(Rows(LayOutToolbar(plain, 149)), "0-1 2-3");
  EXPECT_EQ(Rows(LayOutToolbar(plain, 99)), "0 1 2 3");
  EXPECT_EQ(Rows(LayOutToolbar(plain, 100)), "0-1 2-3");
  EXPECT_EQ(LayOutToolbar(plain, 100).height, 2 + 24 + 24);

  // A separator is taken even where a break between buttons would give fuller rows.
  const std::vector<ToolbarItem> mixed = {{50, false}, {6, true}, {50, false}, {50, false}};
  EXPECT_EQ(Rows(LayOutToolbar(mixed, 120)), "0-1 2-3");
  EXPECT_EQ(LayOutToolbar(mixed, 120).height, 2 + 24 + 6 + 24);
}

TEST(ToolbarRows, DegenerateItemLists) {
  EXPECT_TRUE(LayOutToolbar({}, 100).rows.empty());
  EXPECT_EQ(LayOutToolbar({}, 100).height, 2);

  // Separators only: one row, nothing to break.
  const auto separators = LayOutToolbar({{8, true}, {8, true}}, 4);
  EXPECT_EQ(Rows(separators), "0-1");
  EXPECT_EQ(separators.height, 26);

  // Leading separators stay in the first row; negative widths behave as zero.
  EXPECT_EQ(Rows(LayOutToolbar({{8, true}, {40, false}, {40, false}}, 50)), "0-1 2");
  EXPECT_EQ(Rows(LayOutToolbar({{40, false}, {40, false}}, -5)), "0 1");
}

}  // namespace
