#include "app/app_identity.h"
#include "app/after_first_paint.h"
#include "app/command_line.h"
#include "app/desktop_presence.h"
#include "app/main_window.h"
#include "app/instance_place.h"
#include "app/late_parts.h"
#include "capture/screen_grabber.h"
#include "core/worker_threads.h"
#include "hotkey/global_shortcuts.h"
#include "settings/autostart.h"
#include "settings/key_store.h"
#include "settings/stored_key.h"
#include "settings/settings_load.h"
#include "settings/shortcut_settings.h"

#include <QApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace {

// How long Exit waits for the jobs to end once their waits have failed.
constexpr int kExitGraceMs = 2000;
// How long a second start waits for the running instance to take its command.
constexpr int kHandOverMs = 3000;

} // namespace

int main(int argc, char** argv)
{
    // First, and without a display: --help and --version only print.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine command_line = parse_command_line(arguments);
    if (command_line.action == CommandLine::Action::Exit) {
        std::fputs(command_line.out.toLocal8Bit().constData(), stdout);
        std::fputs(command_line.err.toLocal8Bit().constData(), stderr);
        return command_line.exit_code;
    }
    const bool select = command_line.action == CommandLine::Action::Select;

    // Before any thread exists, so that the environment is left as no child
    // should see it (without the key) before anyone can read it.
    const SettingsPlaces places{user_settings_file(), QStringLiteral(".env")};
    set_settings_places(places);
    const LoadedSettings settings = load_settings(QProcessEnvironment::systemEnvironment(), places);
    set_settings_in_force(settings.values);
    drop_secrets_from_environment();

#ifdef Q_OS_LINUX
    // Window stacking and screen grabs need X11; under Wayland use XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#endif

    QApplication application(argc, argv);
    set_app_identity();

    // One instance per user and display: the one that runs holds this lock
    // for its life, so a second start knows at once, without a socket, that
    // it hands its command over and ends.
    const QString instance_name = current_instance_server_name();
    auto running = std::make_shared<InstanceLock>(instance_lock_path(instance_name));
    if (running->state() == InstanceLock::State::HeldByAnother) {
        if (late_parts().hand_over(instance_name, select ? InstanceCommand::Select : InstanceCommand::Raise,
                                   kHandOverMs))
            return 0;
        std::fputs("quillmere: Quillmere is already running on this display but did not answer.\n", stderr);
        return 1;
    }
    if (running->state() == InstanceLock::State::Unavailable)
        std::fprintf(stderr, "quillmere: cannot lock %s; running on its own, so a second start opens a second window.\n",
                     qPrintable(QDir::toNativeSeparators(instance_lock_path(instance_name))));

    // The key's store may be slow to answer, and reading it loads libraries
    // and opens the session bus: read after the first paint. A request and the
    // settings window wait for its answer from now on.
    StoredKey::instance().expect_answer();

    auto* app = new MainWindow(default_simplify_steps(late_parts));
    QObject::connect(app, &QObject::destroyed, &application, &QApplication::quit);
    // Started at login: hidden in the tray, where there is one to come back from.
    const bool hidden = command_line.hidden && !select && QSystemTrayIcon::isSystemTrayAvailable();
    if (!hidden)
        app->show();
    // Said once, instead of "Ready.": what the working folder's .env set or why it was not used.
    if (!settings.note.isEmpty())
        app->show_status(settings.note);
    // The key store, the icon, the shortcuts, the tray and their round trips
    // to the desktop come after the first picture.
    after_first_paint(app, [app, running, instance_name] {
        LateParts& late = late_parts(); // QtNetwork and QtKeychain load here
        if (running->state() == InstanceLock::State::Held) {
            const bool listening = late.listen_for_commands(instance_name, app, [app](InstanceCommand command) {
                if (command == InstanceCommand::Select)
                    app->select_from_outside();
                else
                    app->bring_to_front();
            });
            // Without a socket, a later start must not wait for this one.
            if (!listening)
                running->release();
        }
        set_key_store(late.system_key_store());
        StoredKey::instance().start_reading();
        set_app_icon(); // before the tray icon, which takes it
        const ShortcutSetting select_keys = read_shortcut_setting(kShortcutVariable, kDefaultShortcut);
        const ShortcutSetting ghost_keys = read_shortcut_setting(kGhostShortcutVariable, QKeySequence());
        QStringList problems;
        for (const ShortcutSetting* setting : {&select_keys, &ghost_keys})
            if (!setting->problem.isEmpty())
                problems << setting->problem;
        const bool wayland =
            wayland_session(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE"));
        auto* presence = new DesktopPresence(app, system_global_shortcuts({wayland}),
                                             {select_keys.keys, ghost_keys.keys, problems.join(QLatin1Char(' '))},
                                             Autostart(QCoreApplication::applicationFilePath()),
                                             QSystemTrayIcon::isSystemTrayAvailable());
        presence->start();
    });
    if (select)
        QTimer::singleShot(0, app, &MainWindow::select_from_outside);
    const int rc = application.exec();

    // Exit. Nothing may go on waiting for what is about to go: windows still
    // open (a selection, say) close and go with their jobs (a request's wait
    // before asking again is a timer that goes with it), and requests in
    // flight are aborted with the network thread.
    QApplication::closeAllWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The jobs end, a file being written is finished. Bounded: a secret store
    // that never answers keeps its reader, which then waits on harmlessly.
    LateParts* late = late_parts_if_loaded();
    const bool late_ended = !late || late->stop(kExitGraceMs);
    if (wait_for_worker_threads(kExitGraceMs) && late_ended)
        set_key_store(nullptr); // QtKeychain's thread ends here, while Qt is whole
    // The QApplication goes now: on X11 it hands the clipboard to the desktop's
    // clipboard manager, on Windows it flushes it, so a Copy just before Exit stays.
    return rc;
}
