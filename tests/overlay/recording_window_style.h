#pragma once

#include "overlay/window_style.h"

#include <QList>
#include <QString>

#include <map>
#include <utility>

// Records the three native calls and keeps each window's extended style, like
// user32 would.
class RecordingWindowStyle : public WindowStyleApi {
public:
    struct Call {
        QString name;
        NativeHandle hwnd;
        std::int64_t value; // the index, the new style or the alpha
        std::uint32_t flags = 0;
    };

    std::map<NativeHandle, std::int32_t> ex_style;
    QList<Call> calls;

    std::int32_t get_window_long(NativeHandle hwnd, int index) override
    {
        calls.append({QStringLiteral("GetWindowLongW"), hwnd, index});
        return ex_style[hwnd];
    }

    std::int32_t set_window_long(NativeHandle hwnd, int index, std::int32_t value) override
    {
        calls.append({QStringLiteral("SetWindowLongW"), hwnd, value, std::uint32_t(index)});
        return std::exchange(ex_style[hwnd], value);
    }

    bool set_layered_window_attributes(NativeHandle hwnd, std::uint32_t colour_key, std::uint8_t alpha,
                                       std::uint32_t flags) override
    {
        calls.append({QStringLiteral("SetLayeredWindowAttributes"), hwnd, alpha, flags});
        return colour_key == 0;
    }
};

// Installs a recorder for the lifetime of the guard.
struct RecorderInstalled {
    RecordingWindowStyle recorder;
    WindowStyleApi* previous = set_window_style_api(&recorder);
    ~RecorderInstalled() { set_window_style_api(previous); }
};
