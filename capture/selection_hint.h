#pragma once

#include <QRect>
#include <QSize>

#include <optional>

// Where the selection screen's hint (user_text::kSelectionHint) of `hint` size
// sits on a screen of `screen` size: centred near the top; near the bottom
// while the drawn rectangle (with its pen) reaches the top place; hidden when
// it reaches both.
std::optional<QRect> selection_hint_rect(QSize screen, QSize hint, const std::optional<QRect>& drawn);
