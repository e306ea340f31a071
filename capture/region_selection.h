#pragma once

#include "app/error.h"

// A confirmed rectangle: `x`, `y`, `w`, `h` on the selection's drawing surface,
// `ax`, `ay` the same top-left corner in screen coordinates.
struct RegionSelection {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int ax = 0;
    int ay = 0;

    friend bool operator==(const RegionSelection&, const RegionSelection&) = default;
};

// The user gave up with Escape.
class SelectionCancelled : public QuillmereError {
public:
    using QuillmereError::QuillmereError;
};

// No rectangle was confirmed: the time ran out, or the overlay went otherwise.
class SelectionTimeout : public QuillmereError {
public:
    using QuillmereError::QuillmereError;
};
