#pragma once

// End-to-end fixture: a headless Wayland desktop with the Screenshot portal,
// for one test program. sway (headless, pixman) with XWayland, PipeWire, a
// session bus, xdg-desktop-portal with its wlr and gtk back ends, all run as
// user "nobody" (sway refuses root) inside private PID, mount and network
// namespaces: XWayland's :0 and its abstract sockets meet no other X server,
// /tmp is a private tmpfs, and every process of the session ends with it.
// What the test was handed under the machine's /tmp (its folder, its program,
// paths in its environment such as the sanitizers' suppression files and
// report folder) stays where it is: the /tmp entries holding them are bound
// into the private /tmp, so a checkout under /tmp works like any other.
//
// Every wait is on a condition with a deadline, never a fixed sleep.

#include "session_main.h"

#include <QImage>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>
#include <type_traits>

struct WaylandSessionOptions {
    QSize output{1280, 720};
    // Programs the test runs in the session; copied to where user nobody can
    // run them (the build folder may lie under a private home).
    QStringList programs;
};

class WaylandSession {
public:
    enum class Start { Ready, Skip, Failed };

    // Call first thing in main, before any thread or QApplication exists.
    // Only the test process inside the namespaces returns (Ready, Skip with
    // `reason` when the machine cannot make the session, Failed with `reason`);
    // the calling process waits for it and exits with its exit code.
    static Start start(const WaylandSessionOptions& options, QString* reason);
    static void stop();

    // Where a program of `options.programs` was copied to, by file name.
    static QString program(const QString& name);
    // The session's environment: WAYLAND_DISPLAY, DISPLAY (XWayland),
    // DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, SWAYSOCK...
    static QProcessEnvironment environment();
    static QString x_display();
};

// Runs a program of the session (swaymsg, grim, xdotool...); its standard
// output, or nothing when it failed (then `error` says why).
QByteArray session_tool(const QString& program, const QStringList& args, QString* error = nullptr,
                        int timeout_ms = 10000);

// sway's view of its windows (swaymsg -t get_tree): the first node that
// matches, e.g. one of the two below. A match says in words what it looks
// for, so that a wait that gives up can say what it waited for.
struct SwayMatch {
    template <typename F,
              typename = std::enable_if_t<
                  !std::is_same_v<std::decay_t<F>, SwayMatch> && std::is_invocable_r_v<bool, F, const QJsonObject&>>>
    SwayMatch(F matches, QString what = QStringLiteral("the window the test looks for"))
        : matches_(std::move(matches))
        , what_(std::move(what))
    {
    }
    bool operator()(const QJsonObject& node) const { return matches_(node); }
    const QString& what() const { return what_; }

private:
    std::function<bool(const QJsonObject&)> matches_;
    QString what_;
};
SwayMatch native_window(const QString& app_id);
SwayMatch x11_window(const QString& window_class);
std::optional<QJsonObject> sway_node(const SwayMatch& matches);
// Waits until a visible window matches; returns its node. When it gives up,
// it warns with what it waited for and the windows sway shows.
std::optional<QJsonObject> wait_sway_window(const SwayMatch& matches, int timeout_ms = 15000);
// The windows sway shows, one line each (app_id or class, title, rectangle).
QString sway_windows();
// The node's rectangle in layout coordinates (XWayland's root coordinates).
QRect sway_rect(const QJsonObject& node);
// Runs sway commands ("[app_id=x] move position 0 0"); true when all succeeded,
// otherwise it warns with sway's answer.
bool sway_command(const QString& command);

// The whole output as the compositor shows it, by grim.
QImage grim_shot();

// Starts the session, runs the Qt Test class in it (its QApplication
// offscreen: the test only drives and watches other programs) and ends the
// session. A machine that cannot make the session skips the test (exit code
// 77); 1 when the session failed.
template <typename TestClass> int run_in_wayland_session(int argc, char** argv, const WaylandSessionOptions& options)
{
    QString reason;
    switch (WaylandSession::start(options, &reason)) {
    case WaylandSession::Start::Skip: std::printf("SKIP: %s\n", qPrintable(reason)); return 77;
    case WaylandSession::Start::Failed: qCritical("Wayland session did not start: %s", qPrintable(reason)); return 1;
    case WaylandSession::Start::Ready: break;
    }
    const int rc = run_test_class<TestClass>(argc, argv, "offscreen");
    WaylandSession::stop();
    return rc;
}

// main() of a test in the Wayland session; options: WaylandSessionOptions fields.
#define QM_WAYLAND_MAIN(TestClass, ...)                                                                                \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        return run_in_wayland_session<TestClass>(argc, argv, WaylandSessionOptions{__VA_ARGS__});                      \
    }
