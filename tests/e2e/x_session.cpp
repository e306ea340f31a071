/*
 * Brings up a private X server with a window manager, then lets a test launch a program on it,
 * find its windows, send it input and read back what it reported. The session lives in file-wide
 * variables, so a process has one session at a time, and XSession::start() has to run before
 * anything else here is of use. Questions to the server go over one shared xcb connection that
 * opens at first need; mouse and keyboard input goes through the xdotool program instead.
 * AppProcess takes the display name from the session, and learns what the program showed by
 * cutting marked messages out of its standard error. XSession::stop() closes the connection before
 * it ends the two helper processes.
 */
#include "x_session.h"

#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace {

// Both processes are created by XSession::start() and deleted by XSession::stop(); null means not
// started.
QProcess* g_xvfb = nullptr;
QProcess* g_wm = nullptr;
QString g_display;
// Filled in together with g_root by connection(). The small helpers below use both directly, so a
// function that can be called from outside calls connection() first.
xcb_connection_t* g_conn = nullptr;
xcb_window_t g_root = 0;

// Helpers of the session die with the test program, even when it crashes.
void die_with_parent(QProcess& process)
{
    // The modifier runs in the child between fork and exec, and the death signal set there
    // survives the exec. It has to be installed before the process is started.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE comes back only when
// the request itself fails. Replies are allocated by xcb and belong to the caller, hence the
// free() here and in the helpers below.
xcb_atom_t atom(const char* name)
{
    auto reply = xcb_intern_atom_reply(g_conn, xcb_intern_atom(g_conn, 0, qstrlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

QString atom_name(xcb_atom_t a)
{
    auto reply = xcb_get_atom_name_reply(g_conn, xcb_get_atom_name(g_conn, a), nullptr);
    if (!reply)
        return {};
    QString name = QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    free(reply);
    return name;
}

// Reads without deleting the property. The length limit counts 4-byte units, so 1 << 20 allows 4
// MiB. A property that is absent or has another type than `type` comes back with no value, so an
// empty result does not tell these cases from a failed request.
QByteArray property(xcb_window_t window, const char* name, xcb_atom_t type)
{
    auto reply =
        xcb_get_property_reply(g_conn, xcb_get_property(g_conn, 0, window, atom(name), type, 0, 1 << 20), nullptr);
    if (!reply)
        return {};
    const int bytes = xcb_get_property_value_length(reply);
    QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)), bytes);
    free(reply);
    return value;
}

// Splits a property of 32-bit items, which serves for window ids and atoms as well as numbers.
// Left-over bytes are dropped: 10 bytes give two values.
QList<quint32> cardinals(xcb_window_t window, const char* name, xcb_atom_t type)
{
    const QByteArray raw = property(window, name, type);
    QList<quint32> values;
    for (int i = 0; i + 4 <= raw.size(); i += 4)
        values << *reinterpret_cast<const quint32*>(raw.constData() + i);
    return values;
}

// Splits the one wide Xvfb screen into monitors side by side, as a desktop of
// several screens looks to clients (RandR monitors, and Xinerama from them).
// The first takes the screen's output, so no whole-screen monitor remains.
bool define_monitors(const QList<QSize>& sizes)
{
    Display* dpy = XOpenDisplay(qPrintable(g_display));
    if (dpy == nullptr)
        return false;
    const Window root = DefaultRootWindow(dpy);
    XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
    int x = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        // An output can belong to one monitor, so only the first gets it. With no resources or no
        // outputs, the first monitor is made without one too.
        const bool with_output = i == 0 && resources && resources->noutput > 0;
        XRRMonitorInfo* monitor = XRRAllocateMonitor(dpy, with_output ? 1 : 0);
        monitor->name = XInternAtom(dpy, qPrintable(QStringLiteral("QM-%1").arg(i)), False);
        monitor->primary = i == 0;
        monitor->automatic = False;
        // Each monitor starts where the one before it ended: sizes 1280x800 and 1024x768 put the
        // second at x = 1280.
        monitor->x = x;
        monitor->y = 0;
        monitor->width = sizes[i].width();
        monitor->height = sizes[i].height();
        // Millimetres from pixels: 25.4 / 96, written as 254 / 960 to stay in integers. The
        // multiplication has to come first, since 254 / 960 alone is 0; a width of 1280 gives 338
        // mm.
        monitor->mwidth = sizes[i].width() * 254 / 960; // 96 dpi
        monitor->mheight = sizes[i].height() * 254 / 960;
        if (with_output)
            monitor->outputs[0] = resources->outputs[0];
        XRRSetMonitor(dpy, root, monitor);
        XFree(monitor);
        x += sizes[i].width();
    }
    if (resources)
        XRRFreeScreenResources(resources);
    XSync(dpy, False);
    // This may be the server's last client. Xvfb runs with -noreset, so it does not reset and lose
    // the monitors when the connection closes.
    XCloseDisplay(dpy);
    return true;
}

// Opens the connection at the first call and returns the same one until stop() clears it, so
// g_display must be set by then. The root is that of the first screen: with several separate Xvfb
// screens, the helpers that start from g_root look at that one alone.
xcb_connection_t* connection()
{
    if (g_conn == nullptr) {
        int screen = 0;
        g_conn = xcb_connect(qPrintable(g_display), &screen);
        g_root = xcb_setup_roots_iterator(xcb_get_setup(g_conn)).data->root;
    }
    return g_conn;
}

// The property on the root window shows that a window manager has announced itself, not yet that
// it handles windows; window_manager_managing() checks that.
bool window_manager_running()
{
    connection();
    return !cardinals(g_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).isEmpty();
}

xcb_window_t parent_of(xcb_window_t window)
{
    auto tree = xcb_query_tree_reply(g_conn, xcb_query_tree(g_conn, window), nullptr);
    const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
    free(tree);
    return parent;
}

// openbox announces itself before it manages windows: a window mapped in
// between is never shown. Waits until a probe window gets its frame, mapping
// it again while it has none.
bool window_manager_managing(int timeout_ms)
{
    connection();
    // The probe starts as a child of the root. A window manager that takes it over puts a frame
    // around it, so a parent other than the root is the sign to wait for.
    const xcb_window_t probe = xcb_generate_id(g_conn);
    xcb_create_window(g_conn, XCB_COPY_FROM_PARENT, probe, g_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    bool managed = false;
    QDeadlineTimer deadline(timeout_ms);
    while (!managed && !deadline.hasExpired()) {
        xcb_map_window(g_conn, probe);
        xcb_flush(g_conn);
        // The deadline is looked at between rounds, so the last round can run somewhat past
        // timeout_ms.
        managed = wait_for([probe] { return parent_of(probe) != g_root; }, 500);
    }
    // The probe goes in either case, so that it does not turn up among the windows of a test. The
    // flush is needed because xcb holds requests back and nothing else is sent here.
    xcb_destroy_window(g_conn, probe);
    xcb_flush(g_conn);
    return managed;
}

// Output and exit code are dropped, so the input functions built on this do not report a failure;
// a test notices it by the effect that stays away.
void xdotool(const QStringList& args)
{
    x_tool(QStringLiteral("xdotool"), args);
}

} // namespace

// The order matters: the display number must be known before DISPLAY can be set, the monitors must
// exist before openbox looks at the screen, and openbox must manage windows before a test maps
// one. On failure `error` is set, and what has been started stays in the globals for stop() to
// end.
bool XSession::start(const XSessionOptions& options, QString* error)
{
    g_xvfb = new QProcess;
    die_with_parent(*g_xvfb);
    // -displayfd picks a free display and writes its number to our pipe.
    QStringList args{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-noreset")};
    // Xvfb's own +xinerama stacks its screens all at (0, 0); one wide screen
    // cut into RandR monitors gives screens side by side instead.
    const bool side_by_side = options.xinerama && options.screens.size() > 1;
    QList<QSize> monitors;
    if (side_by_side) {
        QSize desktop;
        int depth = 24;
        for (const QString& screen : options.screens) {
            const QStringList whd = screen.split(QLatin1Char('x'));
            monitors << QSize(whd.value(0).toInt(), whd.value(1).toInt());
            desktop =
                QSize(desktop.width() + monitors.last().width(), qMax(desktop.height(), monitors.last().height()));
            // One X screen has one depth, so the last entry decides. An entry without a depth,
            // such as "1280x800", counts as 24.
            depth = whd.value(2, QStringLiteral("24")).toInt();
        }
        args << QStringLiteral("-screen") << QStringLiteral("0")
             << QStringLiteral("%1x%2x%3").arg(desktop.width()).arg(desktop.height()).arg(depth);
    } else {
        // Also taken for a single entry with `xinerama`, as there is nothing to put side by side.
        for (int i = 0; i < options.screens.size(); ++i)
            args << QStringLiteral("-screen") << QString::number(i) << options.screens[i];
        if (options.xinerama)
            args << QStringLiteral("+xinerama");
    }
    g_xvfb->start(QStringLiteral("Xvfb"), args);
    // This proves no more than that the program was launched. The server is ready for clients once
    // it has written its display number, which the loop below waits for.
    if (!g_xvfb->waitForStarted(10000)) {
        *error = QStringLiteral("Xvfb: ") + g_xvfb->errorString();
        return false;
    }
    QByteArray number;
    QDeadlineTimer deadline(20000);
    // The number can arrive in pieces, so it is complete only with its newline. The short waits
    // let the loop notice an Xvfb that has ended instead of sitting out the deadline.
    while (!number.contains('\n')) {
        if (deadline.hasExpired() || g_xvfb->state() != QProcess::Running) {
            *error = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(g_xvfb->readAllStandardError());
            return false;
        }
        g_xvfb->waitForReadyRead(100);
        number += g_xvfb->readAllStandardOutput();
    }
    g_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    // Set in this process, so that openbox, xdotool, programs started later and this process's own
    // QApplication inherit it. The two variables removed next could send them to a Wayland desktop
    // or hand them the credentials of another X server.
    qputenv("DISPLAY", g_display.toLocal8Bit());
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XAUTHORITY");
    if (side_by_side && !define_monitors(monitors)) {
        *error = QStringLiteral("could not define the monitors on ") + g_display;
        return false;
    }

    g_wm = new QProcess;
    die_with_parent(*g_wm);
    // Nothing here reads from openbox, so its errors go straight to the test's standard error and
    // its normal output is discarded.
    g_wm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    g_wm->setStandardOutputFile(QProcess::nullDevice());
    g_wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // Three stages, each tried only after the one before: launched, announced on the root window,
    // and actually framing windows.
    if (!g_wm->waitForStarted(10000) || !wait_for(window_manager_running, 20000) || !window_manager_managing(20000)) {
        *error = QStringLiteral("openbox did not start on ") + g_display;
        return false;
    }
    return true;
}

// Can be called after a failed start or twice, since null entries are skipped and the pointers are
// cleared. A later connection() would then connect anew.
void XSession::stop()
{
    if (g_conn) {
        xcb_disconnect(g_conn);
        g_conn = nullptr;
    }
    // The window manager goes first, while its server still runs.
    for (QProcess* p : {g_wm, g_xvfb}) {
        if (p) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }
    g_wm = g_xvfb = nullptr;
}

QString XSession::display()
{
    return g_display;
}

bool start_x_session(QSize desktop)
{
    XSessionOptions options;
    options.screens = {QStringLiteral("%1x%2x24").arg(desktop.width()).arg(desktop.height())};
    QString error;
    if (!XSession::start(options, &error)) {
        std::fprintf(stderr, "X session did not start: %s\n", qPrintable(error));
        return false;
    }
    // Qt reads this when the application object is created, so the caller creates it after this
    // function. The caller also ends the session with XSession::stop().
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

// Blocks for up to 20 seconds. A tool still running then is killed as `process` goes out of scope,
// and the output that has arrived by then is returned. A tool that crashed gives -1 as its exit
// code.
QString x_tool(const QString& program, const QStringList& args, int* exit_code)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(20000);
    if (exit_code)
        *exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Reads the UTF-8 title alone: a window that sets just the older WM_NAME gives an empty string.
QString window_title(XWindowId id)
{
    connection();
    return QString::fromUtf8(property(id, "_NET_WM_NAME", atom("UTF8_STRING")));
}

// Goes by the window manager's list of clients, so windows it does not manage, such as popup menus
// that bypass it, are not found.
QList<XWindowId> find_windows(const QString& title, qint64 pid)
{
    connection();
    QList<XWindowId> found;
    for (quint32 id : cardinals(g_root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
        if (window_title(id) != title)
            continue;
        // A `pid` of 0 accepts windows of any process. Otherwise a window that does not state its
        // process is left out.
        if (pid != 0) {
            const auto pids = cardinals(id, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (pids.isEmpty() || pids.first() != pid)
                continue;
        }
        found << id;
    }
    return found;
}

std::optional<XWindowId> find_window(const QString& title, qint64 pid)
{
    const QList<XWindowId> found = find_windows(title, pid);
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

std::optional<XWindowId> wait_window(const QString& title, int timeout_ms, qint64 pid)
{
    std::optional<XWindowId> found;
    // The assignment inside the condition keeps the very window that ended the wait; after a
    // timeout `found` is empty.
    wait_until([&] { return bool(found = find_window(title, pid)); }, timeout_ms);
    return found;
}

// Gone means no longer in the window manager's list, so an id that was never listed counts as gone
// at once.
bool wait_window_gone(XWindowId id, int timeout_ms)
{
    connection();
    return wait_until([&] { return !cardinals(g_root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(quint32(id)); },
                      timeout_ms);
}

// A framed window's own position is relative to its frame, so only the size comes from the
// geometry reply and the corner is translated to the root. A client at (1, 20) in a frame at (100,
// 100) gives (101, 120). If either request fails, for instance because the window has closed, the
// rectangle is empty.
QRect window_geometry(XWindowId id)
{
    connection();
    auto geometry = xcb_get_geometry_reply(g_conn, xcb_get_geometry(g_conn, id), nullptr);
    auto origin = xcb_translate_coordinates_reply(g_conn, xcb_translate_coordinates(g_conn, id, g_root, 0, 0), nullptr);
    QRect rect;
    if (geometry && origin)
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(origin);
    return rect;
}

QStringList net_wm_state(XWindowId id)
{
    connection();
    QStringList names;
    for (quint32 a : cardinals(id, "_NET_WM_STATE", XCB_ATOM_ATOM))
        names << atom_name(a);
    return names;
}

std::optional<XWindowId> active_window()
{
    connection();
    const auto ids = cardinals(g_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    // A window manager may write 0 when no window is active; that is treated like a missing
    // property.
    if (ids.isEmpty() || ids.first() == 0)
        return std::nullopt;
    return ids.first();
}

void activate_window(XWindowId id)
{
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(id)});
}

void ask_to_close(XWindowId id)
{
    connection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // Names the window to close, although the event itself is sent to the root.
    event.window = xcb_window_t(id);
    event.type = atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // from a pager or taskbar: a direct user action
    // The window manager listens on the root with these two masks, which is how the message
    // reaches it rather than the client.
    xcb_send_event(g_conn, 0, g_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // No reply is awaited, so without the flush the message could stay in xcb's buffer.
    xcb_flush(g_conn);
}

void mouse_move(int x, int y)
{
    // xdotool's --sync waits for the pointer to move, so a move to where it
    // already is would hang until xdotool gives up.
    connection();
    auto pointer = xcb_query_pointer_reply(g_conn, xcb_query_pointer(g_conn, g_root), nullptr);
    // When the query fails, the pointer counts as being elsewhere and the move is made.
    const bool there = pointer && pointer->root_x == x && pointer->root_y == y;
    free(pointer);
    if (there)
        return;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y)});
}

void mouse_down(int button)
{
    xdotool({QStringLiteral("mousedown"), QString::number(button)});
}

void mouse_up(int button)
{
    xdotool({QStringLiteral("mouseup"), QString::number(button)});
}

void click_at(int x, int y, int button)
{
    // The move waits for the pointer to arrive, so the click cannot land at the old position.
    mouse_move(x, y);
    xdotool({QStringLiteral("click"), QString::number(button)});
}

void drag(QPoint from, QPoint to)
{
    mouse_move(from.x(), from.y());
    mouse_down();
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        // Multiplying before dividing keeps the steps even and makes the last one exactly `to`.
        // From (100, 100) to (180, 140) the pointer visits (110, 105), (120, 110) and so on. In a
        // short drag neighbouring steps can be the same pixel, which mouse_move() skips.
        const QPoint p = from + (to - from) * i / kSteps;
        mouse_move(p.x(), p.y());
    }
    mouse_up();
}

void key(const QString& keysym)
{
    // Modifiers that are held down are released for the key press, so they do not turn it into
    // another shortcut.
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keysym});
}

// Builds on this process's environment and the session's display, so the session has to be started
// before the object is created.
AppProcess::AppProcess()
{
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), XSession::display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Values set by whoever runs the tests must not reach the program.
    env.remove(QStringLiteral("GEMINI_API_KEY"));
    env.remove(QStringLiteral("GEMINI_MODEL"));
    env.remove(QStringLiteral("GEMINI_FALLBACK_MODEL"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
    // No secret store, unless a test brings its own: a bus where nothing
    // listens, so the key stays in the settings file and never reaches the
    // keyring of whoever runs the tests.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + config_home.filePath(QStringLiteral("no-bus")));
    // Never the real service: a port where nothing listens, until a test
    // points the program at its stand-in.
    env.insert(QStringLiteral("GOOGLE_GEMINI_BASE_URL"), QStringLiteral("https://127.0.0.1:9"));
    // Turns on the three logging categories that statuses(), dialogs() and shortcut_states() read.
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("quillmere.status.info=true;quillmere.dialog.info=true;quillmere.shortcut.info=true"));
    // Wraps each message in markers, as in <<quillmere.status>>Done<</>>. traced() searches for
    // exactly these, so the two have to change together. The closing marker, unlike a line end,
    // also works for texts of several lines.
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("<<%{category}>>%{message}<</>>"));
    die_with_parent(process_);
}

// Runs before the members are destroyed, so the process is ended before its temporary folders are
// removed.
AppProcess::~AppProcess()
{
    kill();
}

// `env` is handed over here, so later changes do not affect the running program. The collected
// output is not cleared: after a second start(), statuses() still lists the texts read from the
// run before.
bool AppProcess::start(const QString& program, const QStringList& args)
{
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(workdir.path());
    process_.start(program, args);
    return process_.waitForStarted(10000);
}

bool AppProcess::start_with(const QStringList& args)
{
    return start(QStringLiteral(QM_BINARY_DIR "/quillmere"), args);
}

int AppProcess::exit_code() const
{
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

// It is 0 while no program runs, which find_windows() takes as any process; so wait for windows
// after start().
qint64 AppProcess::pid() const
{
    return process_.processId();
}

bool AppProcess::running() const
{
    return process_.state() != QProcess::NotRunning;
}

bool AppProcess::wait_exit(int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (running()) {
        if (deadline.hasExpired())
            return false;
        // Short waits alternate with event processing, so that objects in the test's own thread,
        // such as a server the program talks to, keep working meanwhile.
        process_.waitForFinished(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Ends the process without a chance to clean up; exit_code() then gives -1, as after a crash.
void AppProcess::kill()
{
    if (running()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString AppProcess::file_path(const QString& name) const
{
    return QDir(workdir.path()).filePath(name);
}

QString AppProcess::settings_file() const
{
    return QDir(config_home.path()).filePath(QStringLiteral("quillmere/quillmere.env"));
}

// Reading takes the data out of QProcess, so it is gathered in out_ and each call returns the
// whole text. The same holds for std_err().
QByteArray AppProcess::std_out()
{
    out_ += process_.readAllStandardOutput();
    return out_;
}

QByteArray AppProcess::std_err()
{
    err_ += process_.readAllStandardError();
    return err_;
}

QStringList AppProcess::statuses()
{
    return traced(QStringLiteral("quillmere.status"));
}

QStringList AppProcess::dialogs()
{
    return traced(QStringLiteral("quillmere.dialog"));
}

QStringList AppProcess::shortcut_states()
{
    return traced(QStringLiteral("quillmere.shortcut"));
}

QStringList AppProcess::traced(const QString& category)
{
    const QString kOpen = QStringLiteral("<<") + category + QStringLiteral(">>");
    static const QString kClose = QStringLiteral("<</>>");
    const QString err = QString::fromUtf8(std_err());
    QStringList texts;
    for (qsizetype at = err.indexOf(kOpen); at >= 0; at = err.indexOf(kOpen, at)) {
        at += kOpen.size();
        const qsizetype end = err.indexOf(kClose, at);
        // The rest of this message has not arrived yet. Nothing is lost, as the next call scans
        // the whole text again.
        if (end < 0)
            break;
        texts << err.mid(at, end - at);
        at = end;
    }
    return texts;
}

// Matches the exact text anywhere in the history, so a status that was shown earlier and has since
// been replaced ends the wait at once.
bool AppProcess::wait_status(const QString& text, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!statuses().contains(text)) {
        if (deadline.hasExpired())
            return false;
        process_.waitForReadyRead(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::optional<XWindowId> AppProcess::wait_main_window(int timeout_ms)
{
    return wait_window(QStringLiteral("\U0001F47B Quillmere \u2014 Light UI Edition"), timeout_ms, pid());
}

// Needs a QGuiApplication on the xcb platform, where Qt's window ids are those of the X server.
QImage grab_window(XWindowId id)
{
    return QGuiApplication::primaryScreen()->grabWindow(id).toImage();
}

QList<QPoint> find_main_buttons(const QImage& image)
{
    // The buttons stand out from the row's "#101010" background; find the
    // runs of other colours along a line through the row.
    const QRgb background = qRgb(0x10, 0x10, 0x10);
    // Tries every second line from 12 to 38 until one crosses exactly five wide runs; the centres
    // then all lie on that line. A picture without such a line gives an empty list.
    for (int y = 12; y < 40 && y < image.height(); y += 2) {
        QList<QPoint> centres;
        int start = -1;
        // Goes one step past the last pixel, where `inside` is false, so that a run touching the
        // right edge is closed too.
        for (int x = 0; x <= image.width(); ++x) {
            const bool inside = x < image.width() && image.pixel(x, y) != background;
            if (inside && start < 0)
                start = x;
            if (!inside && start >= 0) {
                // Runs of 20 pixels or fewer are not taken for buttons. A run over pixels 10 to 89
                // closes at x = 90 and has its centre at 50.
                if (x - start > 20)
                    centres << QPoint((start + x) / 2, y);
                start = -1;
            }
        }
        if (centres.size() == 5)
            return centres;
    }
    return {};
}

namespace {
QList<QPoint> find_buttons(XWindowId id)
{
    QList<QPoint> centres = find_main_buttons(grab_window(id));
    // Shifts picture coordinates to root coordinates, as mouse_move() and click_at() need them:
    // (50, 12) in a window at (101, 120) becomes (151, 132).
    const QPoint origin = window_geometry(id).topLeft();
    for (QPoint& centre : centres)
        centre += origin;
    return centres;
}
} // namespace

QList<QPoint> main_window_buttons(XWindowId id)
{
    // The window may not be painted yet.
    QList<QPoint> centres;
    // Each try takes a new picture and position; the list stays empty if the buttons never become
    // recognisable in time.
    wait_until([&] { return !(centres = find_buttons(id)).isEmpty(); });
    return centres;
}
