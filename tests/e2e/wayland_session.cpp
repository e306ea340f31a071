/*
 * Builds a throwaway Wayland desktop for an end-to-end test and gives the test helpers to look at
 * it and steer it. The start call checks for the needed tools, splits off private mount, network
 * and process namespaces, and forks twice, so that the test goes on as user nobody while the two
 * processes above it just wait and pass its exit code up. It then starts sway, XWayland, a session
 * bus, PipeWire and the portals in that order, each step leaving environment variables that the
 * later ones inherit. The file-level globals carry state across the forks and are filled in a
 * fixed order: what lies under the machine's /tmp is read or opened before the private /tmp covers
 * it. The window helpers run swaymsg and search the JSON tree it prints, so they need a session
 * that has started.
 */
#include "wayland_session.h"

#include "tests/support/wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Serves as the group id too: make_dir and become_nobody pass it for both.
constexpr uid_t kNobody = 65534;
// These folders lie in the private /tmp, so they exist once become_nobody has made them and vanish
// with the mount namespace. A new name directly under /tmp must also be added to session_name, or
// a handed entry of that name would be bound there first and make_dir would fail.
const QString kRuntime = QStringLiteral("/tmp/runtime");
const QString kHome = QStringLiteral("/tmp/home");
const QString kBin = QStringLiteral("/tmp/bin");
const QString kLogs = QStringLiteral("/tmp/logs");
const QString kBus = kRuntime + QStringLiteral("/bus");

// Owns its processes: start_service appends, stop deletes. The order matters, because stop walks
// the list backwards.
QList<QProcess*> g_services; // in start order
// File name to the path of the copy in kBin, filled by become_nobody. The keys carry no folder, so
// two programs with the same file name would share one entry.
QHash<QString, QString> g_programs;
// Read before /tmp is replaced: the build folder may lie in it.
QHash<QString, QByteArray> g_program_bytes;
// In the form ":0"; empty until start_stack has found the X socket.
QString g_x_display;
// The folder the test was started in, kept for the session when it can be.
QString g_start_folder;
// Paths under the machine's /tmp the test was handed, and the /tmp entries
// holding them, opened before the private /tmp hides them.
QStringList g_handed_paths;
// The descriptor keeps the entry reachable after its path has been covered by the private /tmp.
// bind_kept_entries closes it once the entry is bound.
struct KeptEntry {
    QString path;
    int fd = -1;
};
// Filled by keep_handed_entries and emptied by bind_kept_entries, both within private_mounts.
QList<KeptEntry> g_kept;

// A file the session can't do without, and the package named in the skip message when it is
// absent.
struct Needed {
    QString path;
    const char* package;
};

// Checked by start before it changes anything, so an absent tool skips the test instead of failing
// it halfway through.
QList<Needed> needed()
{
    // Asked of the Qt in use, since the plugin folder differs between installations.
    const QString qt_plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    return {
        {QStringLiteral("/usr/bin/sway"), "sway"},
        {QStringLiteral("/usr/bin/swaymsg"), "sway"},
        {QStringLiteral("/usr/bin/Xwayland"), "xwayland"},
        {QStringLiteral("/usr/bin/pipewire"), "pipewire"},
        {QStringLiteral("/usr/bin/pw-cli"), "pipewire-bin"},
        {QStringLiteral("/usr/bin/dbus-daemon"), "dbus-daemon"},
        {QStringLiteral("/usr/bin/gdbus"), "libglib2.0-bin"},
        {QStringLiteral("/usr/libexec/xdg-desktop-portal"), "xdg-desktop-portal"},
        {QStringLiteral("/usr/libexec/xdg-desktop-portal-wlr"), "xdg-desktop-portal-wlr"},
        {QStringLiteral("/usr/libexec/xdg-desktop-portal-gtk"), "xdg-desktop-portal-gtk"},
        {QStringLiteral("/usr/bin/grim"), "grim"},
        {QStringLiteral("/usr/bin/xdotool"), "xdotool"},
        {qt_plugins + QStringLiteral("/platforms/libqwayland-generic.so"), "qt6-wayland"},
    };
}

// Reads errno, so call it straight after the call that failed, before another one can overwrite
// the value.
QString errno_text(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Follows the shell's convention for signals: a test killed by SIGKILL (9) gives 137, so the
// caller can tell it from an ordinary failure. The status must be that of an ended child, which is
// what waitpid without extra flags reports.
int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for `child`, then exits with its code. As the namespaces' init, also
// reaps the orphans the session leaves.
[[noreturn]] void wait_and_exit(pid_t child)
{
    for (;;) {
        int status = 0;
        // Waits for any child, not just the one of interest: orphans in a process namespace are
        // handed to its init, and would stay as zombies if it did not collect them.
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid == child)
            ::_exit(exit_code(status));
        // An interrupted wait is tried again. Any other error means there is nothing left to wait
        // for, and ends the process with 1 instead of looping forever.
        if (pid < 0 && errno != EINTR)
            ::_exit(1);
    }
}

bool loopback_up()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The zeroed structure and the limit of IFNAMSIZ - 1 together keep the name terminated.
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so that setting the two below leaves the others as they
    // were.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// Names the session makes in its private /tmp; a handed entry of the same
// name cannot be kept.
bool session_name(const QString& name)
{
    // Matches a lock such as ".X0-lock", whatever the display number; ".X11-unix" doesn't fit it
    // and is listed by name below.
    static const QRegularExpression x_lock(QStringLiteral("^\\.X\\d+-lock$"));
    return QStringList{QFileInfo(kRuntime).fileName(), QFileInfo(kHome).fileName(), QFileInfo(kBin).fileName(),
                       QFileInfo(kLogs).fileName(),    QStringLiteral(".X11-unix"), QStringLiteral(".ICE-unix"),
                       QStringLiteral("out.png")}
               .contains(name)
        || x_lock.match(name).hasMatch();
}

// Paths under /tmp this process was handed: its folder, its program, and
// those in its environment (ASAN_OPTIONS=log_path=/tmp/...:suppressions=...).
QStringList handed_tmp_paths()
{
    // The link is resolved to the real program file, whose folder may differ from the start
    // folder.
    QStringList candidates{g_start_folder, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()};
    // An options variable holds several paths between other words.
    // "log_path=/tmp/a/log:suppressions=/tmp/a/s" splits into "log_path", "/tmp/a/log",
    // "suppressions" and "/tmp/a/s", of which the second and fourth pass the /tmp/ test below.
    static const QRegularExpression separators(QStringLiteral("[:=,;\\s\"']"));
    for (const QString& variable : QProcessEnvironment::systemEnvironment().toStringList()) {
        // Cuts at the first equals sign, the one that ends the variable's name; later ones belong
        // to the value and are separators.
        const qsizetype equals = variable.indexOf(QLatin1Char('='));
        candidates += variable.mid(equals + 1).split(separators, Qt::SkipEmptyParts);
    }
    QStringList paths;
    // The trailing slash matters: "/tmp" itself can't be kept, as the private one goes there, and
    // "/var/tmp/x" isn't hidden at all.
    for (const QString& candidate : candidates)
        if (candidate.startsWith(QLatin1String("/tmp/")) && !paths.contains(candidate))
            paths << candidate;
    return paths;
}

// Opens the /tmp entries holding the handed paths, while they can be seen.
void keep_handed_entries()
{
    for (const QString& path : g_handed_paths) {
        // Takes the first name below /tmp: "/tmp/a/b/c" splits at the slashes into "", "tmp", "a",
        // "b" and "c", and section 2 is "a", which gives "/tmp/a". The whole entry is kept, so
        // neighbours of the handed path stay visible too.
        const QString entry = QStringLiteral("/tmp/") + path.section(QLatin1Char('/'), 2, 2);
        // "/tmp//x" has an empty section 2 and names no entry. Paths that share an entry need it
        // opened once: a second bind would fail at mkdir, as the target would already be there.
        if (entry == QLatin1String("/tmp/")
            || std::any_of(g_kept.cbegin(), g_kept.cend(), [&](const KeptEntry& k) { return k.path == entry; }))
            continue;
        if (session_name(QFileInfo(entry).fileName())) {
            std::fprintf(stderr, "Wayland session: %s is hidden, the session uses that name itself\n",
                         qPrintable(entry));
            continue;
        }
        // O_PATH yields a handle to the place without opening its content, which is enough for a
        // bind mount and works for folders and files alike.
        const int fd = ::open(qPrintable(entry), O_PATH | O_CLOEXEC);
        if (fd >= 0) // what does not exist yet is nobody's to keep
            g_kept << KeptEntry{entry, fd};
    }
}

// Binds the kept entries at their places in the private /tmp.
bool bind_kept_entries(QString* reason)
{
    // Runs as root, after the tmpfs is mounted. A bind shows the original and not a copy, so what
    // the session writes there, such as a report, is still there after the session has gone.
    for (const KeptEntry& kept : std::as_const(g_kept)) {
        struct stat st { };
        if (::fstat(kept.fd, &st) != 0)
            return *reason = errno_text("reading what the test was handed under /tmp"), false;
        const QByteArray target = kept.path.toLocal8Bit();
        // A bind mount needs an existing target of the same kind: a folder for a folder, an empty
        // file for anything else. If making it fails, the mount below isn't tried, and errno still
        // tells of the first failure.
        bool made = false;
        if (S_ISDIR(st.st_mode))
            made = ::mkdir(target.constData(), 0755) == 0;
        else if (const int fd = ::open(target.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644); fd >= 0)
            made = ::close(fd) == 0;
        // The entry's own path now leads into the private /tmp, but the link under /proc/self/fd
        // still leads to what was opened earlier.
        const QByteArray source = QStringLiteral("/proc/self/fd/%1").arg(kept.fd).toLocal8Bit();
        // MS_REC takes along whatever is mounted below the entry; a plain bind would leave those
        // places without their mounts.
        if (!made || ::mount(source.constData(), target.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return *reason = errno_text(qPrintable(QStringLiteral("keeping %1 in the private /tmp").arg(kept.path))),
                   false;
        ::close(kept.fd);
    }
    g_kept.clear();
    return true;
}

// In the new mount namespace: nothing mounted here is seen outside.
bool private_mounts(QString* reason)
{
    // Must be the first mount call. A fresh mount namespace still shares mount events with the old
    // one where / is shared, so without this the tmpfs could also cover the machine's own /tmp.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return *reason = errno_text("making / private"), false;
    // Has to run before the tmpfs hides the entries, and after unshare, because a bind mount takes
    // its source from the caller's own mount namespace.
    keep_handed_entries();
    // Mode 1777 is the usual one for /tmp: user nobody can create files there, and sway can make
    // its X socket folder.
    if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return *reason = errno_text("mounting a private /tmp"), false;
    if (!bind_kept_entries(reason))
        return false;
    // The portal tells apps apart by their /proc entries: they must be ours.
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return *reason = errno_text("mounting /proc"), false;
    if (!loopback_up())
        return *reason = errno_text("bringing up the loopback interface"), false;
    return true;
}

// Fails if the folder exists, so each path can be made once per session. Needs root for the chown.
// The chmod is there because mkdir's mode is cut by the umask: with 077, a wanted 0755 would come
// out as 0700.
bool make_dir(const QString& path, mode_t mode)
{
    return ::mkdir(qPrintable(path), mode) == 0 && ::chmod(qPrintable(path), mode) == 0
        && ::chown(qPrintable(path), kNobody, kNobody) == 0;
}

// Does everything that needs root first and gives root up afterwards; nothing later in the session
// can get it back.
bool become_nobody(QString* reason)
{
    // The runtime folder is for its owner alone, as programs that use XDG_RUNTIME_DIR expect; the
    // others may be read by anyone.
    if (!make_dir(kRuntime, 0700) || !make_dir(kHome, 0755) || !make_dir(kBin, 0755) || !make_dir(kLogs, 0755))
        return *reason = errno_text("making the session's folders"), false;
    // Writes out the bytes that start read earlier. The copies belong to root, so it is the 0755
    // mode that lets user nobody run them. The flush makes a full tmpfs show up here as an error,
    // not later as a truncated program.
    for (auto it = g_program_bytes.cbegin(); it != g_program_bytes.cend(); ++it) {
        const QString copy = kBin + QLatin1Char('/') + it.key();
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size() || !file.flush()
            || ::fchmod(file.handle(), 0755) != 0)
            return *reason = QStringLiteral("cannot copy %1 into the session").arg(it.key()), false;
        g_programs.insert(it.key(), copy);
    }
    g_program_bytes.clear();
    // The order is fixed: groups and group id before the user id, since a process that is no
    // longer root may not change them. Setting the real, effective and saved ids leaves none to
    // switch back to. The chdir leaves the old working folder, which still points below the new
    // mounts.
    if (::chdir("/tmp") != 0 || ::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
        || ::setresuid(kNobody, kNobody, kNobody) != 0)
        return *reason = errno_text("becoming user nobody"), false;
    // Changing user made this process undumpable, and its /proc entries
    // root's: the portal reads them to tell who asks, and refuses otherwise.
    ::prctl(PR_SET_DUMPABLE, 1);
    // The test's own folder, when nobody may enter it (a home often is not).
    if (!g_start_folder.isEmpty() && ::chdir(qPrintable(g_start_folder)) != 0) {
        // stays in /tmp
    }
    // Kept, but closed to the session's user: say so now, not by a program
    // that dies at start for a reason of its own.
    for (const QString& path : std::as_const(g_handed_paths))
        if (QFileInfo::exists(path) && ::access(qPrintable(path), R_OK) != 0)
            std::fprintf(stderr, "Wayland session: user nobody cannot read %s, which the test was handed\n",
                         qPrintable(path));
    return true;
}

// Changes this process's own environment, which start_service and session_tool hand on, so it has
// to run before the first service. The variables removed first would lead programs to the desktop
// or the settings of whoever started the test.
void session_environment(QSize)
{
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "SWAYSOCK",
          "I3SOCK", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QT_QPA_PLATFORM", "SESSION_MANAGER"})
        qunsetenv(name);
    qputenv("HOME", kHome.toLocal8Bit());
    qputenv("USER", "nobody");
    qputenv("LOGNAME", "nobody");
    qputenv("XDG_RUNTIME_DIR", kRuntime.toLocal8Bit());
    // The portal picks its back ends by this name.
    qputenv("XDG_CURRENT_DESKTOP", "sway");
    qputenv("XDG_SESSION_TYPE", "wayland");
    // These three let sway run on a machine without a screen, input devices or a graphics card: an
    // output in memory, no wait for devices, and drawing on the CPU.
    qputenv("WLR_BACKENDS", "headless");
    qputenv("WLR_LIBINPUT_NO_DEVICES", "1");
    qputenv("WLR_RENDERER", "pixman");
}

// A service of the session, its output in a log for when something fails.
QProcess* start_service(const QString& program, const QStringList& args)
{
    // Doesn't wait for the program to start. One that can't be started ends up as not running,
    // which start_stack finds out through running().
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Named after the program without its folder: "/usr/libexec/xdg-desktop-portal-wlr" logs to
    // "xdg-desktop-portal-wlr.log", where logs() finds it.
    process->setStandardOutputFile(kLogs + QLatin1Char('/') + QFileInfo(program).fileName() + QStringLiteral(".log"));
    process->setStandardInputFile(QProcess::nullDevice());
    // Taken at this moment: a service sees the variables set so far, and none that start_stack
    // sets later.
    process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process->start(program, args);
    g_services << process;
    return process;
}

// The wait of 0 ms lets QProcess notice an exit without an event loop. The state is tested first
// because waitForFinished also returns false for a process that has already ended, which would
// read as running.
bool running(QProcess* process)
{
    return process->state() != QProcess::NotRunning && !process->waitForFinished(0);
}

// The first entry of `dir` matching `pattern` that is a socket.
QString find_socket(const QString& dir, const QString& pattern)
{
    // QDir::System is what makes sockets appear in the listing. The check below is needed as well:
    // "wayland-*" matches both the socket "wayland-1" and its plain lock file "wayland-1.lock".
    for (const QFileInfo& entry : QDir(dir).entryInfoList({pattern}, QDir::System | QDir::Files)) {
        struct stat st { };
        if (::stat(qPrintable(entry.filePath()), &st) == 0 && S_ISSOCK(st.st_mode))
            return entry.filePath();
    }
    return {};
}

// Reduces a tool run to yes or no for use in waits. On failure `out` is emptied, so a caller that
// searches it finds nothing left from an earlier try.
bool tool_succeeds(const QString& program, const QStringList& args, int timeout_ms = 2000, QByteArray* out = nullptr)
{
    QString error;
    const QByteArray output = session_tool(program, args, &error, timeout_ms);
    if (out)
        *out = output;
    return error.isEmpty();
}

// Gives the last 2000 bytes of each service's log, or the whole of a shorter one, to go with the
// reason for a failed start.
QString logs()
{
    QString text;
    for (const QFileInfo& log : QDir(kLogs).entryInfoList(QDir::Files)) {
        QFile file(log.filePath());
        file.open(QIODevice::ReadOnly);
        const QByteArray all = file.readAll();
        text += QStringLiteral("\n--- %1 (end) ---\n").arg(log.fileName()) + QString::fromLocal8Bit(all.right(2000));
    }
    return text;
}

// Each step waits until a service can be used before the next one depends on it. On failure it
// returns with the services started so far still running; the caller has to stop them.
bool start_stack(const WaylandSessionOptions& options, QString* reason)
{
    session_environment(options.output);

    // Floating windows, placed by the tests, without borders.
    QFile config(kHome + QStringLiteral("/sway.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return *reason = QStringLiteral("cannot write sway's configuration"), false;
    // With an output of 1280 by 720 the first line reads "output HEADLESS-1 resolution 1280x720
    // position 0 0". The floating rule is there twice because native windows carry an app_id and
    // X11 windows a class.
    config.write(QStringLiteral("output HEADLESS-1 resolution %1x%2 position 0 0\n"
                                "xwayland enable\n"
                                "default_border none\n"
                                "default_floating_border none\n"
                                "focus_follows_mouse no\n"
                                "for_window [app_id=\".*\"] floating enable\n"
                                "for_window [class=\".*\"] floating enable\n")
                     .arg(options.output.width())
                     .arg(options.output.height())
                     .toUtf8());
    config.close();

    QProcess* sway = start_service(QStringLiteral("sway"), {QStringLiteral("-c"), config.fileName()});
    QString wayland_socket, ipc_socket;
    // The condition also ends the wait when sway has died, so a crash is reported at once and not
    // after 15 s. That is why running() is asked again afterwards: it tells the two outcomes
    // apart. The waits for the bus, PipeWire and the wlr back end work the same way.
    if (!wait_for(
            [&] {
                wayland_socket = find_socket(kRuntime, QStringLiteral("wayland-*"));
                ipc_socket = find_socket(kRuntime, QStringLiteral("sway-ipc.*.sock"));
                return (!wayland_socket.isEmpty() && !ipc_socket.isEmpty()) || !running(sway);
            },
            15000)
        || !running(sway))
        return *reason = QStringLiteral("sway did not start"), false;
    // WAYLAND_DISPLAY is a name relative to XDG_RUNTIME_DIR, while SWAYSOCK takes the full path.
    qputenv("WAYLAND_DISPLAY", QFileInfo(wayland_socket).fileName().toLocal8Bit());
    qputenv("SWAYSOCK", ipc_socket.toLocal8Bit());

    // XWayland listens at once and starts on the first X client.
    QString x_socket;
    if (!wait_for(
            [&] { return !(x_socket = find_socket(QStringLiteral("/tmp/.X11-unix"), QStringLiteral("X*"))).isEmpty(); },
            10000))
        return *reason = QStringLiteral("sway opened no X display (XWayland)"), false;
    // The socket "X0" loses its first letter and becomes display ":0".
    g_x_display = QLatin1Char(':') + QFileInfo(x_socket).fileName().mid(1);
    qputenv("DISPLAY", g_x_display.toLocal8Bit());
    // xdotool serves as that first client. An answer shows that the X server really runs, which
    // the socket alone doesn't.
    if (!wait_for([] { return tool_succeeds(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}, 5000); },
                  15000))
        return *reason = QStringLiteral("XWayland did not start on ") + g_x_display, false;

    // Started after sway: services the bus starts inherit these variables.
    QProcess* bus =
        start_service(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--nosyslog"), QStringLiteral("--address=unix:path=") + kBus});
    if (!wait_for([&] { return !find_socket(kRuntime, QStringLiteral("bus")).isEmpty() || !running(bus); }, 10000)
        || !running(bus))
        return *reason = QStringLiteral("the session bus did not start"), false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1").arg(kBus).toLocal8Bit());

    // Without PipeWire the wlr back end ends at start.
    QProcess* pipewire = start_service(QStringLiteral("pipewire"), {});
    // The socket can be there before the daemon answers, so a client's question has to succeed
    // too.
    if (!wait_for([&] { return !find_socket(kRuntime, QStringLiteral("pipewire-0")).isEmpty() || !running(pipewire); },
                  10000)
        || !wait_for(
            [] {
                return tool_succeeds(QStringLiteral("pw-cli"), {QStringLiteral("info"), QStringLiteral("0")});
            },
            10000))
        return *reason = QStringLiteral("PipeWire did not start"), false;

    // The wlr back end before the portal: when the portal finds it still
    // starting, its first calls can stall for the bus's 25 s time-out.
    const QString wlr_name = QStringLiteral("org.freedesktop.impl.portal.desktop.wlr");
    QProcess* wlr = start_service(QStringLiteral("/usr/libexec/xdg-desktop-portal-wlr"), {});
    // Limits each call to 1 s, less than the 3 s session_tool allows, so gdbus normally gives up
    // by itself and the wait can try again.
    const QStringList session_bus{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                                  QStringLiteral("1")};
    // Asks the bus whether the back end has taken its name; gdbus prints the reply as text, hence
    // the search for "true".
    const auto owned = [&] {
        QByteArray out;
        tool_succeeds(QStringLiteral("gdbus"),
                      session_bus
                          + QStringList{QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
                                        QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                        wlr_name},
                      3000, &out);
        return out.contains("true") || !running(wlr);
    };
    // Having the name doesn't yet mean handling calls, so a ping must be answered as well.
    const auto answers = [&] {
        return tool_succeeds(QStringLiteral("gdbus"),
                             session_bus
                                 + QStringList{QStringLiteral("--dest"), wlr_name, QStringLiteral("--object-path"),
                                               QStringLiteral("/org/freedesktop/portal/desktop"),
                                               QStringLiteral("--method"),
                                               QStringLiteral("org.freedesktop.DBus.Peer.Ping")},
                             3000)
            || !running(wlr);
    };
    if (!wait_for(owned, 15000) || !wait_for(answers, 15000) || !running(wlr))
        return *reason = QStringLiteral("xdg-desktop-portal-wlr did not start"), false;

    // Asking the portal what it offers starts it and its gtk back end.
    const auto screenshot_offered = [] {
        QByteArray out;
        tool_succeeds(QStringLiteral("gdbus"),
                      {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"),
                       QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("--object-path"),
                       QStringLiteral("/org/freedesktop/portal/desktop")},
                      5000, &out);
        return out.contains("org.freedesktop.portal.Screenshot");
    };
    if (!wait_for(screenshot_offered, 20000))
        return *reason = QStringLiteral("the desktop portal offers no Screenshot interface"), false;
    return true;
}

} // namespace

// Returns in the caller's process for a skip or an early failure. After the forks it returns only
// in the innermost child, and the processes above leave through wait_and_exit, so code after this
// call runs once, inside the session. Call it before other threads exist, since fork carries over
// just the calling one.
WaylandSession::Start WaylandSession::start(const WaylandSessionOptions& options, QString* reason)
{
    QStringList missing;
    // The second test is for the Qt plugin, a library that need not be marked executable.
    for (const Needed& n : needed())
        if (!QFileInfo(n.path).isExecutable() && !QFileInfo(n.path).isFile())
            missing << QStringLiteral("%1 (package %2)").arg(n.path, QLatin1String(n.package));
    if (!missing.isEmpty()) {
        *reason = QStringLiteral("the Wayland session needs ") + missing.join(QStringLiteral(", "))
            + QStringLiteral(" (scripts/setup.sh installs them)");
        return Start::Skip;
    }
    // Read while the build folder can still be seen and while the caller's rights still apply;
    // user nobody might not be able to reach it.
    for (const QString& program : options.programs) {
        QFile file(program);
        if (!file.open(QIODevice::ReadOnly)) {
            *reason = QStringLiteral("cannot read %1: %2").arg(program, file.errorString());
            return Start::Failed;
        }
        g_program_bytes.insert(QFileInfo(program).fileName(), file.readAll());
    }
    if (::geteuid() != 0) {
        *reason = QStringLiteral("the Wayland session needs root, to make its namespaces and to run as user nobody");
        return Start::Skip;
    }
    // Must be set before handed_tmp_paths, which takes it as its first candidate.
    g_start_folder = QDir::currentPath();
    g_handed_paths = handed_tmp_paths();
    // The waiting processes end with _exit, which drops buffered text, and a fork would copy the
    // buffers; so they are written out now.
    std::fflush(stdout);
    std::fflush(stderr);
    // CLONE_NEWPID doesn't move the caller, only the children it makes afterwards. The first of
    // them becomes process 1 of the new namespace, which is why a fork follows.
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID) != 0) {
        *reason =
            QStringLiteral("the Wayland session needs private namespaces (") + errno_text("unshare") + QLatin1Char(')');
        return Start::Skip;
    }

    // This process waits; the child is the namespaces' init.
    const pid_t init = ::fork();
    if (init < 0) {
        *reason = errno_text("fork");
        return Start::Failed;
    }
    if (init > 0)
        wait_and_exit(init);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // killed with the test (a CTest time-out)
    // Still in init, so it prints the reason and exits instead of returning: a return would run
    // the caller's code in the wrong process. The waiting parent passes the 1 on.
    if (!private_mounts(reason)) {
        std::fprintf(stderr, "Wayland session: %s\n", qPrintable(*reason));
        ::_exit(1);
    }
    // init reaps; its child runs the test. When init ends, so does every
    // process of the session.
    const pid_t test = ::fork();
    if (test < 0)
        ::_exit(1);
    if (test > 0)
        wait_and_exit(test);

    // From here on only the test's own process is running this code, so failures can be returned
    // to the caller again.
    if (!become_nobody(reason))
        return Start::Failed;
    // The logs are added to the reason, then the services that did start are ended.
    if (!start_stack(options, reason)) {
        *reason += logs();
        stop();
        return Start::Failed;
    }
    return Start::Ready;
}

// Does nothing when no service is left, so a second call is harmless.
void WaylandSession::stop()
{
    // Last started, first ended; what the bus started ends with it.
    for (auto it = g_services.rbegin(); it != g_services.rend(); ++it) {
        QProcess* process = *it;
        process->terminate();
        // Each service gets 3 s to end by itself before it is killed. It has to be over before the
        // delete, as QProcess must not be destroyed while its program runs.
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
        delete process;
    }
    g_services.clear();
}

// Gives an empty string for a name that wasn't among the options' programs, and for every name
// before start has copied them.
QString WaylandSession::program(const QString& name)
{
    return g_programs.value(name);
}

// Read afresh on each call, so it holds the session's displays and bus address once start has
// returned Ready.
QProcessEnvironment WaylandSession::environment()
{
    return QProcessEnvironment::systemEnvironment();
}

QString WaylandSession::x_display()
{
    return g_x_display;
}

// The limit applies to starting and to finishing separately, so a call can last longer than
// `timeout_ms`. Failure and a tool that prints nothing both give empty bytes; only `error` tells
// them apart, and it is cleared on success.
QByteArray session_tool(const QString& program, const QStringList& args, QString* error, int timeout_ms)
{
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(program, args);
    QString failure;
    if (!process.waitForStarted(timeout_ms))
        failure = program + QStringLiteral(": ") + process.errorString();
    else if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(2000);
        failure = program + QStringLiteral(": no answer in time");
    } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Some tools (swaymsg) answer on standard output even when they fail.
        QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        if (said.isEmpty())
            said = QString::fromLocal8Bit(process.readAllStandardOutput().left(500)).trimmed();
        failure = program + QStringLiteral(" failed: ") + said;
    }
    if (error)
        *error = failure;
    return failure.isEmpty() ? process.readAllStandardOutput() : QByteArray();
}

// An empty app_id would match nodes that have none, because an absent value reads as an empty
// string.
SwayMatch native_window(const QString& app_id)
{
    return SwayMatch(
        [app_id](const QJsonObject& node) { return node.value(QStringLiteral("app_id")).toString() == app_id; },
        QStringLiteral("the native window with app_id %1").arg(app_id));
}

// Class names are looked up only on XWayland nodes, so a native window is never taken for the X11
// one.
SwayMatch x11_window(const QString& window_class)
{
    return SwayMatch(
        [window_class](const QJsonObject& node) {
            return node.value(QStringLiteral("shell")).toString() == QLatin1String("xwayland")
                && node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString()
                == window_class;
        },
        QStringLiteral("the X11 window of class %1").arg(window_class));
}

namespace {
// Depth first, a node before its children, and the first match wins. Both child lists must be
// searched: sway keeps floating windows apart from tiled ones, and this session's configuration
// makes windows float.
std::optional<QJsonObject> find_node(const QJsonObject& node, const SwayMatch& matches)
{
    if (matches(node))
        return node;
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
            if (auto found = find_node(child.toObject(), matches))
                return found;
    return std::nullopt;
}

// Takes a node with a pid for a window; containers without one are passed through. A line reads,
// for example, app_id pattern_window "Quillmere pattern" pid 42 at 0,0 300x200, with "(hidden)"
// added when it isn't visible.
void list_windows(const QJsonObject& node, QStringList* lines)
{
    if (node.contains(QStringLiteral("pid"))) {
        const QRect r = sway_rect(node);
        // X11 windows have no string here, so they are listed by their class instead.
        const QString id = node.value(QStringLiteral("app_id")).isString()
            ? QStringLiteral("app_id %1").arg(node.value(QStringLiteral("app_id")).toString())
            : QStringLiteral("class %1")
                  .arg(node.value(QStringLiteral("window_properties"))
                           .toObject()
                           .value(QStringLiteral("class"))
                           .toString());
        *lines << QStringLiteral("%1 \"%2\" pid %3 at %4,%5 %6x%7%8")
                      .arg(id, node.value(QStringLiteral("name")).toString())
                      .arg(node.value(QStringLiteral("pid")).toInteger())
                      .arg(r.x())
                      .arg(r.y())
                      .arg(r.width())
                      .arg(r.height())
                      .arg(node.value(QStringLiteral("visible")).toBool() ? QString() : QStringLiteral(" (hidden)"));
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
            list_windows(child.toObject(), lines);
}
} // namespace

// Meant for messages, so it always returns some text: the windows, "no window", or the error when
// swaymsg itself failed.
QString sway_windows()
{
    QString error;
    const QByteArray tree = session_tool(
        QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree"), QStringLiteral("-r")}, &error);
    if (!error.isEmpty())
        return error;
    QStringList lines;
    list_windows(QJsonDocument::fromJson(tree).object(), &lines);
    return lines.isEmpty() ? QStringLiteral("no window") : lines.join(QStringLiteral("; "));
}

// A failed swaymsg gives an empty tree, which looks the same as a window that isn't there. That
// lets wait_sway_window simply try again.
std::optional<QJsonObject> sway_node(const SwayMatch& matches)
{
    const QByteArray tree = session_tool(QStringLiteral("swaymsg"),
                                         {QStringLiteral("-t"), QStringLiteral("get_tree"), QStringLiteral("-r")});
    return find_node(QJsonDocument::fromJson(tree).object(), matches);
}

std::optional<QJsonObject> wait_sway_window(const SwayMatch& matches, int timeout_ms)
{
    std::optional<QJsonObject> found;
    // A window can be in the tree before it is shown, so the caller's match is narrowed to visible
    // nodes.
    const SwayMatch visible = [&](const QJsonObject& node) {
        return matches(node) && node.value(QStringLiteral("visible")).toBool();
    };
    // Each try overwrites `found`, so after a time-out it is empty and the caller gets nullopt.
    // The windows are listed after the wait, to show the state in which it gave up.
    if (!wait_for([&] { return bool(found = sway_node(visible)); }, timeout_ms))
        qWarning("Waited %d ms for %s to show; sway shows: %s", timeout_ms, qPrintable(matches.what()),
                 qPrintable(sway_windows()));
    return found;
}

// Missing members read as 0, so a node without a rect gives an empty rectangle at 0,0.
QRect sway_rect(const QJsonObject& node)
{
    const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                 r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
}

// sway answers with one result for each command in the string, and all must report success. No
// results at all, as when swaymsg failed, counts as a refusal too.
bool sway_command(const QString& command)
{
    QString error;
    const QByteArray out = session_tool(QStringLiteral("swaymsg"), {QStringLiteral("-r"), command}, &error);
    const QJsonArray results = QJsonDocument::fromJson(out).array();
    bool succeeded = !results.isEmpty();
    for (const QJsonValue& result : results)
        succeeded = succeeded && result.toObject().value(QStringLiteral("success")).toBool();
    // When swaymsg exits with an error, `out` is empty and `error` holds what it said; otherwise
    // the raw answer is shown.
    if (!succeeded)
        qWarning("sway refused \"%s\": %s", qPrintable(command),
                 qPrintable(error.isEmpty() ? QString::fromUtf8(out).trimmed() : error));
    return succeeded;
}

// The "-" makes grim write the picture to standard output. If it fails there are no bytes to
// decode, and the result is a null image.
QImage grim_shot()
{
    return QImage::fromData(session_tool(QStringLiteral("grim"), {QStringLiteral("-")}), "PNG");
}
