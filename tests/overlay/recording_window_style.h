#pragma once

#include "overlay/window_style.h"

#include <QList>

#include <map>

// Records every switch and keeps each window's click-through state.
class RecordingWindowStyle : public WindowStyle {
public:
    struct Call {
        NativeHandle window;
        bool on;
        int alpha;
    };

    std::map<NativeHandle, bool> click_through;
    QList<Call> calls;

    void set_click_through(NativeHandle window, bool on, std::uint8_t alpha) override
    {
        calls.append({window, on, alpha});
        click_through[window] = on;
    }
};

// Installs a recorder for the lifetime of the guard.
struct RecorderInstalled {
    RecordingWindowStyle recorder;
    WindowStyle* previous = set_window_style(&recorder);
    ~RecorderInstalled() { set_window_style(previous); }
};
