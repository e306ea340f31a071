#include "app/quillmere_app.h"
#include "core/network_thread.h"
#include "settings/env_file.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Before any thread exists: the environment is then read under the key lock.
    load_dotenv(".env");

#ifdef Q_OS_LINUX
    // Window stacking and screen grabs need X11; under Wayland use XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#endif

    // For benchmarks: "cold", a connection per request as before the network
    // thread kept them; "nagle", warm but with Nagle's algorithm left on.
    const QString connections = qEnvironmentVariable("QUILLMERE_CONNECTIONS");
    if (connections == QLatin1String("cold"))
        configure_connection_reuse({false, false, false});
    else if (connections == QLatin1String("nagle"))
        configure_connection_reuse({true, true, false});

    QApplication application(argc, argv);
    auto* app = new QuillmereApp(default_simplify_steps());
    QObject::connect(app, &QObject::destroyed, &application, &QApplication::quit);
    app->show();
    const int rc = application.exec();

    // Job threads may still be blocked in a request or in run_on_ui_thread:
    // end now, without joining them or running static destructors.
    // _Exit rather than quick_exit: mingw-w64's C library declares quick_exit
    // only for UCRT, and with nothing registered through at_quick_exit the two
    // do the same once the streams are flushed.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(rc);
}
