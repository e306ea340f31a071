#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of `size` opens that wants its top-left corner at `wanted`:
// there when it fits inside `area`, else moved just enough to fit. A window
// larger than the area keeps its top-left corner inside it. Logical
// coordinates, so the same at every scale factor.
QPoint fit_inside(QPoint wanted, QSize size, const QRect& area);

// Of the screens' available areas, the one `point` lies on, else the nearest;
// an empty rectangle when there is none.
QRect area_of(QPoint point, const QList<QRect>& areas);
