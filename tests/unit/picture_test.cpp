#include "widgets/picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

TEST(DisabledPicture, GreysLightensAndFadesEveryPixel) {
  struct Case {
    std::array<std::uint8_t, 4> in;
    std::array<std::uint8_t, 4> out;
  } cases[] = {
      {{0, 0, 0, 255}, {88, 88, 88, 127}},           // black: a mid grey, not black
      {{255, 255, 255, 255}, {215, 215, 215, 127}},  // white stays light
      {{226, 164, 0, 255}, {169, 169, 169, 127}},    // the amber accent: no colour left
      {{200, 40, 40, 0}, {131, 131, 131, 0}},        // fully transparent stays transparent
  };
  for (const auto& c : cases) {
    auto pixel = c.in;
    widgets::GreyOut(pixel.data(), 1, 1, 4);
    EXPECT_EQ(pixel, c.out) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
  }
}

TEST(DisabledPicture, RespectsTheRowStride) {
  // Two rows of one pixel, each row padded to 8 bytes: the padding is left alone.
  std::vector<std::uint8_t> rows = {255, 0, 0, 255, 9, 9, 9, 9, 0, 0, 255, 255, 9, 9, 9, 9};
  widgets::GreyOut(rows.data(), 1, 2, 8);
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(rows[8], rows[9]);
  for (int pad : {4, 5, 6, 7, 12, 13, 14, 15}) EXPECT_EQ(rows[pad], 9) << pad;
}

}  // namespace
