#pragma once

#include <array>

namespace vendrix::browser {

// The zoom factors of the result area, the steps browsers use.
inline constexpr std::array<double, 15> kZoomSteps = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0,
                                                      1.1,  1.25, 1.5, 1.75, 2.0,  2.5, 3.0};

// The zoom factor one step in `direction` (+1 in, -1 out) from `current`;
// 0 gives 1 (the reset).
double ZoomStep(double current, int direction);

} // namespace vendrix::browser
