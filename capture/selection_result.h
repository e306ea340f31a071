#pragma once

#include "core/error.h"

#include <QPoint>

// A confirmed rectangle: `x`, `y`, `w`, `h` on the selection's drawing surface,
// `screen_pos` the same top-left corner in screen coordinates.
struct RegionSelection {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    QPoint screen_pos;

    friend bool operator==(const RegionSelection&, const RegionSelection&) = default;
};

// The user gave up with Escape.
class SelectionCancelled : public QuillmereError {
public:
    using QuillmereError::QuillmereError;
};

// No rectangle was confirmed: the time ran out, or the window went otherwise.
class SelectionTimeout : public QuillmereError {
public:
    using QuillmereError::QuillmereError;
};
