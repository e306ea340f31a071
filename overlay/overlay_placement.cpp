/*
 * Keeps a window on a screen: area_of() picks the screen area for a point, and fit_inside() shifts
 * the window into it one axis at a time. Without a valid area the position stays as wanted.
 */
#include "overlay/overlay_placement.h"

#include <algorithm>
#include <limits>

namespace {

// Both bounds are inclusive. In 0 to 1919, a length of 600 wanted at 1700 moves to 1320; a length
// of 2000 would give -80 and is held at 0.
int fit_axis(int wanted, int length, int low, int high)
{
    // The far edge first, so a window too large for the area keeps its near edge inside.
    return std::max(low, std::min(wanted, high - length + 1));
}

qint64 distance_squared(QPoint point, const QRect& area)
{
    const qint64 dx = point.x() < area.left() ? area.left() - point.x()
        : point.x() > area.right()            ? point.x() - area.right()
                                              : 0;
    const qint64 dy = point.y() < area.top() ? area.top() - point.y()
        : point.y() > area.bottom()          ? point.y() - area.bottom()
                                             : 0;
    return dx * dx + dy * dy;
}

} // namespace

QPoint fit_inside(QPoint wanted, QSize size, const QRect& area)
{
    if (!area.isValid())
        return wanted;
    return {fit_axis(wanted.x(), size.width(), area.left(), area.right()),
            fit_axis(wanted.y(), size.height(), area.top(), area.bottom())};
}

QRect area_of(QPoint point, const QList<QRect>& areas)
{
    QRect best;
    qint64 best_distance = std::numeric_limits<qint64>::max();
    for (const QRect& area : areas) {
        const qint64 distance = distance_squared(point, area);
        // On a tie the earlier area in the list wins.
        if (area.isValid() && distance < best_distance) {
            best = area;
            best_distance = distance;
        }
    }
    return best;
}
