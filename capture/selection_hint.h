#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// The line the selection screen shows at its top.
QString selection_hint_text();

// Where the hint of `hint` size sits on a selection screen of `screen` size:
// centred near the top; near the bottom while the drawn rectangle (with its
// pen) reaches the top place; hidden when it reaches both.
std::optional<QRect> selection_hint_rect(QSize screen, QSize hint, const std::optional<QRect>& drawn);
