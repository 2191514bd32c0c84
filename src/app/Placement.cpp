#include "app/Placement.h"

#include <algorithm>

namespace vendrix::app {

QPoint StartPosition(QSize size, const QRect& available) {
    QRect place(QPoint(), size);
    place.moveCenter(available.center());
    // Keep the far edge inside where it fits, then the near edge in any case.
    const int x =
        std::max(std::min(place.x(), available.right() + 1 - size.width()), available.x());
    const int y =
        std::max(std::min(place.y(), available.bottom() + 1 - size.height()), available.y());
    return {x, y};
}

QSize FitSize(QSize designed, QSize room, QSize smallest) {
    return designed.boundedTo(room).expandedTo(smallest.boundedTo(designed));
}

int ClampPaneSize(int wanted, int total, int firstMinimum, int secondMinimum) {
    return std::max(std::min(wanted, total - secondMinimum), firstMinimum);
}

} // namespace vendrix::app
