/*
 * Ties the main window to the global shortcuts, the tray icon and the shortcut fields in the
 * settings window. The constructor builds the menu and connects the signals; start() then binds
 * the keys and shows the icon. A shortcut or a tray click ends in a call on the main window, and a
 * change in a shortcut's state goes to the log, the status line, the open panel and the tooltips.
 * The window and the panel are held by QPointer, so they are tested before use.
 */
#include "app/desktop_presence.h"

#include "app/app_texts.h"
#include "app/main_window.h"
#include "settings/desktop_panel.h"
#include "settings/settings_window.h"

#include <QAction>
#include <QLoggingCategory>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>

// Off by default; the end-to-end tests read it on standard error.
Q_LOGGING_CATEGORY(lc_shortcut, "quillmere.shortcut", QtWarningMsg)

DesktopPresence::DesktopPresence(MainWindow* app, std::unique_ptr<GlobalShortcuts> shortcuts, Keys keys,
                                 Autostart autostart, bool tray)
    : QObject(app)
    , app_(app)
    , shortcuts_(std::move(shortcuts))
    , keys_(std::move(keys))
    , autostart_(std::move(autostart))
    , want_tray_(tray)
    , menu_(std::make_unique<QMenu>())
{
    // The object names let an action be found whatever its text says.
    const auto add = [this](const QString& text, const char* name, auto slot) {
        QAction* action = menu_->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
    };
    add(user_text::kTraySelect, "tray_select", [this] {
        if (app_)
            app_->select_from_outside();
    });
    add(user_text::kTraySettings, "tray_settings", [this] {
        if (!app_)
            return;
        // The main window may be hidden in the tray, so it is brought forward before its settings
        // open.
        show_window();
        app_->open_settings();
    });
    add(user_text::kTrayShowWindow, "tray_show_window", [this] { show_window(); });
    menu_->addSeparator();
    add(user_text::kTrayExit, "tray_exit", [this] {
        if (app_)
            app_->exit_program();
    });

    // Connected before start() binds anything, so a signal sent during bind() already finds its
    // slot.
    connect(shortcuts_.get(), &GlobalShortcuts::activated, this, &DesktopPresence::activated);
    connect(shortcuts_.get(), &GlobalShortcuts::changed, this, &DesktopPresence::shortcut_changed);
    connect(app, &MainWindow::settings_opened, this, &DesktopPresence::add_panel);
    // Without a tray icon there is nothing to show the message from. It asks for 8000 ms on the
    // screen.
    connect(app, &MainWindow::hidden_to_tray, this, [this] {
        if (tray_)
            tray_->showMessage(user_text::kTrayTitle, user_text::kHiddenInTray, QSystemTrayIcon::Information, 8000);
    });
}

// Defined here because the header only declares QMenu, and unique_ptr needs the full type to
// delete it.
DesktopPresence::~DesktopPresence() = default;

void DesktopPresence::start()
{
    if (!keys_.problem.isEmpty() && app_)
        app_->show_status(user_text::shortcut_unavailable(keys_.problem));
    // Select is bound even when its key sequence is empty; Ghost is left alone unless it has keys.
    shortcuts_->bind(ShortcutAction::Select, keys_.select);
    if (!keys_.ghost.isEmpty())
        shortcuts_->bind(ShortcutAction::Ghost, keys_.ghost);
    if (want_tray_ && app_) {
        // The icon is read once, here, so set_app_icon() has to run before start().
        tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
        tray_->setObjectName(QStringLiteral("tray"));
        // The tray icon does not take over the menu; menu_ goes on owning it.
        tray_->setContextMenu(menu_.get());
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A click starts a selection; the menu has the rest.
            if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) && app_)
                app_->select_from_outside();
        });
        tray_->show();
        // Set only once there is an icon: a window hidden without one would leave the user no tray
        // menu to bring it back.
        app_->set_hide_on_close(true);
    }
    update_hints();
}

QString DesktopPresence::hint() const
{
    // Uses the keys in force, not the wanted ones, so the tooltip does not promise a shortcut that
    // was refused. With "Ctrl+Alt+S" in force the text ends in "(Ctrl+Alt+S, in any program)";
    // with none, the bracket is left out.
    return user_text::simplify_hint(shortcuts_->state(ShortcutAction::Select).in_force);
}

void DesktopPresence::update_hints()
{
    const QString text = hint();
    if (tray_)
        tray_->setToolTip(user_text::kTrayTitle + QLatin1Char('\n') + text);
    if (!app_)
        return;
    // Found by object name: if the button is renamed, the hint silently stays off it.
    if (auto* button = app_->findChild<QPushButton*>(QStringLiteral("simplify"))) {
        button->setToolTip(text);
        button->setAccessibleDescription(text);
    }
}

void DesktopPresence::shortcut_changed(ShortcutAction action)
{
    const ShortcutState state = shortcuts_->state(action);
    // A problem comes first, then the keys in force, then "none". A working shortcut logs as
    // "select: in force: Ctrl+Alt+S".
    qCInfo(lc_shortcut).noquote() << (action == ShortcutAction::Select ? "select:" : "ghost:")
                                  << (!state.problem.isEmpty() ? QStringLiteral("not available: ") + state.problem
                                      : !state.in_force.isEmpty() ? QStringLiteral("in force: ") + state.in_force
                                                                   : QStringLiteral("none"));
    // A change without a problem leaves the status line as it is.
    if (!state.problem.isEmpty() && app_)
        app_->show_status(user_text::shortcut_unavailable(state.problem));
    if (panel_)
        panel_->show_shortcut_state(action == ShortcutAction::Ghost, state.wanted, state.in_force, state.problem);
    update_hints();
}

void DesktopPresence::activated(ShortcutAction action)
{
    if (!app_)
        return;
    // Whatever is not Select toggles ghost mode, so a further action would need its own branch.
    if (action == ShortcutAction::Select)
        app_->select_from_outside();
    else
        app_->toggle_ghost_mode();
}

void DesktopPresence::show_window()
{
    if (app_)
        app_->bring_to_front();
}

void DesktopPresence::add_panel(SettingsWindow* window)
{
    // The panel did not exist when earlier changes came in, so it is given both current states
    // here; later ones reach it through shortcut_changed().
    const ShortcutState select = shortcuts_->state(ShortcutAction::Select);
    const ShortcutState ghost = shortcuts_->state(ShortcutAction::Ghost);
    auto* panel = new DesktopPanel(select.wanted, ghost.wanted, autostart_, window);
    // The settings window is the panel's parent and deletes it; panel_ then turns null by itself.
    panel_ = panel;
    window->add_section(panel);
    panel->show_shortcut_state(false, select.wanted, select.in_force, select.problem);
    panel->show_shortcut_state(true, ghost.wanted, ghost.in_force, ghost.problem);
    connect(panel, &DesktopPanel::select_shortcut_chosen, this,
            [this](const QKeySequence& keys) { shortcuts_->bind(ShortcutAction::Select, keys); });
    connect(panel, &DesktopPanel::ghost_shortcut_chosen, this,
            [this](const QKeySequence& keys) { shortcuts_->bind(ShortcutAction::Ghost, keys); });
    // Suspended while a field records, so that the keys pressed there do not also start a
    // selection or toggle ghost mode.
    connect(panel, &DesktopPanel::recording, this, [this](bool on) { shortcuts_->set_suspended(on); });
    // A window closed while a field records leaves no shortcut muted.
    connect(panel, &QObject::destroyed, this, [this] { shortcuts_->set_suspended(false); });
}
