#pragma once

#include <array>

namespace browser {

// The zoom steps a reader expects from a web browser, the page's own size among them.
inline constexpr std::array<double, 13> kZoomSteps = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                                      1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// The next step up (direction > 0) or down (direction < 0) from any level; the ends stay put.
constexpr double NextZoomLevel(double level, int direction) {
  constexpr double kSlack = 0.001;  // a level set from outside may sit a hair off its step
  if (direction > 0) {
    for (double step : kZoomSteps)
      if (step > level + kSlack) return step;
    return kZoomSteps.back();
  }
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < level - kSlack) return *it;
  return kZoomSteps.front();
}

}  // namespace browser
