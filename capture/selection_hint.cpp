#include "capture/selection_hint.h"

namespace {

// Clear of the screen edge and of a top panel's shadow.
constexpr int kMargin = 24;

} // namespace

std::optional<QRect> selection_hint_rect(QSize screen, QSize hint, const std::optional<QRect>& drawn)
{
    const int x = (screen.width() - hint.width()) / 2;
    const QRect top(QPoint(x, kMargin), hint);
    const QRect bottom(QPoint(x, screen.height() - kMargin - hint.height()), hint);
    if (!drawn || !drawn->intersects(top))
        return top;
    if (!drawn->intersects(bottom))
        return bottom;
    return std::nullopt;
}
