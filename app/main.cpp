#include "app/app_identity.h"
#include "app/command_line.h"
#include "app/quillmere_app.h"
#include "app/single_instance.h"
#include "core/network_thread.h"
#include "settings/settings_load.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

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
    const LoadedSettings settings = load_settings(QProcessEnvironment::systemEnvironment(), {{}, QStringLiteral(".env")});
    set_settings_in_force(settings.values);
    drop_secrets_from_environment();

#ifdef Q_OS_LINUX
    // Window stacking and screen grabs need X11; under Wayland use XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#endif

    // For benchmarks: "cold", a connection per request as before the network
    // thread kept them; "nagle", warm but with Nagle's algorithm left on.
    const QString connections = settings.values.value_or_default("QUILLMERE_CONNECTIONS");
    if (connections == QLatin1String("cold"))
        configure_connection_reuse({false, false, false});
    else if (connections == QLatin1String("nagle"))
        configure_connection_reuse({true, true, false});

    QApplication application(argc, argv);
    set_app_identity();

    // One instance per user and display: a second start hands over and ends.
    auto* instance = new SingleInstance(current_instance_server_name(), &application);
    switch (instance->start(select ? InstanceCommand::Select : InstanceCommand::Raise)) {
    case SingleInstance::Role::Delivered: return 0;
    case SingleInstance::Role::Unanswered:
        std::fputs("quillmere: Quillmere is already running on this display but did not answer.\n", stderr);
        return 1;
    case SingleInstance::Role::Primary:
    case SingleInstance::Role::Alone: break;
    }

    auto* app = new QuillmereApp(default_simplify_steps());
    QObject::connect(app, &QObject::destroyed, &application, &QApplication::quit);
    QObject::connect(instance, &SingleInstance::command_received, app, [app](InstanceCommand command) {
        if (command == InstanceCommand::Select)
            app->select_from_outside();
        else
            app->bring_to_front();
    });
    app->show();
    // Said once, instead of "Ready.": what the working folder's .env set or why it was not used.
    if (!settings.note.isEmpty())
        app->show_status(settings.note);
    if (select)
        QTimer::singleShot(0, app, &QuillmereApp::select_from_outside);
    const int rc = application.exec();

    // Job threads may still be blocked in a request or in run_on_ui_thread:
    // end now, without joining them or running static destructors. The
    // socket goes first, so that the next start need not clean it up.
    // _Exit rather than quick_exit: mingw-w64's C library declares quick_exit
    // only for UCRT, and with nothing registered through at_quick_exit the two
    // do the same once the streams are flushed.
    delete instance;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(rc);
}
