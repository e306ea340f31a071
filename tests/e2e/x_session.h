#pragma once

// End-to-end fixture: a real X session (Xvfb on a free display + openbox) for
// one test program, the program under test in a fresh working directory, and
// X tools (xdotool, xprop, xwininfo) to find windows and send input.
//
// Every wait is on a condition with a deadline, never a fixed sleep.

#include "session_main.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

using XWindowId = quint64;

struct XSessionOptions {
    // One entry per Xvfb screen, e.g. "1280x800x24". Several screens with
    // `xinerama` form one desktop, side by side (RandR monitors on one wide
    // Xvfb screen; Xinerama clients see them as heads).
    QStringList screens{QStringLiteral("1280x800x24")};
    bool xinerama = false;
};

class XSession {
public:
    // Starts Xvfb and openbox and sets DISPLAY in this process. Call before the
    // QApplication exists (QM_E2E_MAIN does).
    static bool start(const XSessionOptions& options, QString* error);
    static void stop();
    static QString display();
};

// For benchmarks and tools: a session with one screen of `desktop` size, and
// Qt set to use it; says why on standard error when it does not start.
bool start_x_session(QSize desktop);

// Runs an X tool against the session; returns its standard output, trimmed.
QString x_tool(const QString& program, const QStringList& args, int* exit_code = nullptr);

// Windows, found by their exact title (optionally of one process).
std::optional<XWindowId> find_window(const QString& title, qint64 pid = 0);
QList<XWindowId> find_windows(const QString& title, qint64 pid = 0);
std::optional<XWindowId> wait_window(const QString& title, int timeout_ms = 10000, qint64 pid = 0);
bool wait_window_gone(XWindowId id, int timeout_ms = 10000);
QString window_title(XWindowId id);
// Outer geometry of the client window in root coordinates (without frame).
QRect window_geometry(XWindowId id);
// Atoms of _NET_WM_STATE, e.g. "_NET_WM_STATE_ABOVE".
QStringList net_wm_state(XWindowId id);
std::optional<XWindowId> active_window();
void activate_window(XWindowId id);
// The window manager's close button: _NET_CLOSE_WINDOW to the root window,
// which openbox turns into WM_DELETE_WINDOW for the client.
void ask_to_close(XWindowId id);

// What the X server shows of a window, for pixel checks.
QImage grab_window(XWindowId id);
// Centres of the main window's five buttons, left to right, in root
// coordinates: "Select & Simplify", "Open Last Summary", "Settings", "Exit",
// "Always on top". Empty when they cannot be told apart.
QList<QPoint> main_window_buttons(XWindowId id);
enum MainButton { SimplifyButton, OpenLastButton, SettingsButton, ExitButton, TopmostButton };
// The same in a picture of the main window, relative to its top-left corner.
QList<QPoint> find_main_buttons(const QImage& window);

// Input through the XTEST extension.
void mouse_move(int x, int y);
void mouse_down(int button = 1);
void mouse_up(int button = 1);
void click_at(int x, int y, int button = 1);
// Press at `from`, move in steps, release at `to`.
void drag(QPoint from, QPoint to);
// A key by keysym name, e.g. "Return", "Escape", "alt+g".
void key(const QString& keysym);

// The program under test, started in a fresh working directory.
class AppProcess {
public:
    AppProcess();
    ~AppProcess(); // kills the process if it still runs

    QTemporaryDir workdir;
    // XDG_CONFIG_HOME: the per-user settings of this run, never the real ones.
    QTemporaryDir config_home;
    // DISPLAY of the session, QT_QPA_PLATFORM=xcb, no GEMINI_API_KEY or model
    // settings, GOOGLE_GEMINI_BASE_URL a local port where nothing listens,
    // DBUS_SESSION_BUS_ADDRESS a bus where nothing listens (no secret store);
    // change before start().
    QProcessEnvironment env;

    bool start(const QString& program = QStringLiteral(QM_BINARY_DIR "/quillmere"), const QStringList& args = {});
    // The program with these arguments.
    bool start_with(const QStringList& args);
    qint64 pid() const;
    bool running() const;
    bool wait_exit(int timeout_ms = 10000);
    int exit_code() const; // once it has ended normally; -1 after a crash
    void kill();
    QString file_path(const QString& name) const;
    // The per-user settings file under config_home.
    QString settings_file() const;
    QByteArray std_out(); // all standard output so far
    QByteArray std_err();

    // Every text the status line has shown so far, oldest first (traced on
    // standard error through the "quillmere.status" logging category).
    QStringList statuses();
    // Waits until the status line has shown `text`.
    bool wait_status(const QString& text, int timeout_ms = 15000);
    // The texts of the message boxes shown so far ("quillmere.dialog").
    QStringList dialogs();
    // Each global shortcut's state as it changed ("quillmere.shortcut"), e.g.
    // "select: in force: Ctrl+Alt+Q" or "select: not available: ...".
    QStringList shortcut_states();

    // The main window of this process, once shown.
    std::optional<XWindowId> wait_main_window(int timeout_ms = 15000);

private:
    QStringList traced(const QString& category);

    QProcess process_;
    QByteArray out_, err_;
};

// Starts the X session, runs the Qt Test class in it (its QApplication on
// xcb) and ends the session; the test's exit code, 1 when no session started.
template <typename TestClass> int run_in_x_session(int argc, char** argv, const XSessionOptions& options = {})
{
    QString error;
    if (!XSession::start(options, &error)) {
        qCritical("X session did not start: %s", qPrintable(error));
        return 1;
    }
    const int rc = run_test_class<TestClass>(argc, argv, "xcb");
    XSession::stop();
    return rc;
}

// main() of a test in the X session. Options: XSessionOptions fields, e.g.
// QM_E2E_MAIN(TestCapture, {"1280x800x24", "1280x800x24"}, true).
#define QM_E2E_MAIN(TestClass, ...)                                                                                    \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        return run_in_x_session<TestClass>(argc, argv, XSessionOptions{__VA_ARGS__});                                  \
    }
