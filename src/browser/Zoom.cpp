/*
 * Moves a zoom factor one step along kZoomSteps.
 */
#include "browser/Zoom.h"

namespace vendrix::browser {

double ZoomStep(double current, int direction) {
    if (direction == 0)
        return 1.0;
    if (direction > 0) {
        // The 0.001 margin keeps a factor from stepping to itself: from 1.0, +1 gives 1.1; from
        // 0.95, −1 gives 0.9; past 3.0 it stays 3.0.
        for (double step : kZoomSteps)
            if (step > current + 0.001)
                return step;
        return kZoomSteps.back();
    }
    for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
        if (*it < current - 0.001)
            return *it;
    return kZoomSteps.front();
}

} // namespace vendrix::browser
