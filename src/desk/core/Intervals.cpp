/*
 * Names a check interval by looking it up in kCheckIntervals, otherwise in whole minutes by
 * integer division, so 90 seconds reads as 1 minute.
 */
#include "desk/core/Intervals.h"

namespace vendrix::desk {

std::string CheckIntervalName(std::int32_t seconds) {
    for (const TCheckInterval& interval : kCheckIntervals)
        if (interval.Seconds == seconds)
            return interval.Name;
    return "每 " + std::to_string(seconds / 60) + " 分钟";
}

} // namespace vendrix::desk
