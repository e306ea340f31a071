#pragma once

#include "hotkey/global_shortcuts.h"

#include <array>
#include <memory>

// Windows: RegisterHotKey for the UI thread (no window), WM_HOTKEY through a
// native event filter (win32_global_shortcuts.cpp).
class Win32GlobalShortcuts : public GlobalShortcuts {
public:
    explicit Win32GlobalShortcuts(QObject* parent = nullptr);
    ~Win32GlobalShortcuts() override;

    // A WM_HOTKEY's identifier; true when it was one of ours.
    bool hot_key(int id);
    // The identifier a WM_HOTKEY of `action` carries.
    static int hot_key_id(ShortcutAction action);

protected:
    void apply(ShortcutAction action, const QKeySequence& keys) override;
    void suspend(bool on) override;

private:
    class Filter;
    struct Wanted {
        unsigned modifiers = 0;
        unsigned virtual_key = 0;
        QString shown;
        bool registered = false;
    };
    void take(ShortcutAction action);
    void release(ShortcutAction action);

    std::array<Wanted, 2> wanted_;
    std::unique_ptr<Filter> filter_;
};
