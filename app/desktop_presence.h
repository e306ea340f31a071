#pragma once

#include "hotkey/global_shortcuts.h"
#include "settings/autostart.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class MainWindow;
class DesktopPanel;

// Quillmere beside other programs: the global shortcuts, the tray icon and
// its menu, and the settings window's part for them. Made after the main
// window's first paint (start() does the slow part: the grabs, the portal,
// the tray's look-up), so that none of it delays the window.
class DesktopPresence : public QObject {
    Q_OBJECT

public:
    struct Keys {
        QKeySequence select;
        QKeySequence ghost;
        QString problem; // a setting that named no keys, for the status line
    };

    // `tray`: whether to show a tray icon (the desktop has a tray).
    DesktopPresence(MainWindow* app, std::unique_ptr<GlobalShortcuts> shortcuts, Keys keys, Autostart autostart,
                    bool tray);
    ~DesktopPresence() override;

    // Binds the shortcuts and shows the tray icon.
    void start();

    GlobalShortcuts& shortcuts() { return *shortcuts_; }
    // The tray icon's menu, made even where no tray shows it.
    QMenu* tray_menu() const { return menu_.get(); }
    QSystemTrayIcon* tray_icon() const { return tray_; }
    // What the tray icon's and the button's tooltip say.
    QString hint() const;

private:
    void shortcut_changed(ShortcutAction action);
    void activated(ShortcutAction action);
    void add_panel(class SettingsWindow* window);
    void update_hints();
    void show_window();

    QPointer<MainWindow> app_;
    std::unique_ptr<GlobalShortcuts> shortcuts_;
    Keys keys_;
    Autostart autostart_;
    bool want_tray_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    QPointer<DesktopPanel> panel_; // of the open settings window
};
