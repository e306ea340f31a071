#pragma once

#include "hotkey/global_shortcuts.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

// X11: a passive grab on every root window (x11_global_shortcuts.cpp).
class X11GlobalShortcuts : public GlobalShortcuts {
public:
    explicit X11GlobalShortcuts(xcb_connection_t* connection, QObject* parent = nullptr);
    ~X11GlobalShortcuts() override;

    // A key event from the server; true when it was one of ours. The grabs
    // report to the root window even while one of our windows has the focus.
    bool key_event(bool press, std::uint8_t keycode, std::uint16_t state);

protected:
    void apply(ShortcutAction action, const QKeySequence& keys) override;
    void suspend(bool on) override;

private:
    class Filter;
    struct Wanted {
        std::vector<std::uint8_t> keycodes; // every key that makes the keysym
        std::uint16_t modifiers = 0;
        QString shown;
        bool grabbed = false;
        bool down = false; // pressed and not yet released: repeats are not presses
    };

    std::vector<std::uint8_t> keycodes_of(std::uint32_t keysym) const;
    std::uint16_t find_num_lock_mask() const;
    void take(ShortcutAction action);
    void ungrab(const Wanted& wanted);
    void release(ShortcutAction action);

    xcb_connection_t* connection_;
    std::vector<std::uint32_t> roots_;
    std::uint16_t num_lock_mask_ = 0;
    std::array<Wanted, 2> wanted_;
    std::unique_ptr<Filter> filter_;
};

// On Qt's xcb connection; none when Qt does not run on xcb.
std::unique_ptr<GlobalShortcuts> make_x11_global_shortcuts();
