/*
 * Runs Windows programs under Wine for the tests: it finds or unpacks the build, prepares the
 * process environment and starts Wine's loader. Both start_in_wine and wineserver take their
 * variables from wine_environment, so a program and the server commands for its prefix agree on
 * WINEPREFIX. No state is kept between calls; what lasts lives in the prefix folder, which the
 * caller names each time. package_unready is meant to come before any of this, as it turns a
 * missing or outdated package into an exit code.
 */
#include "wine_run.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

QString windows_zip_path()
{
    const QString given = qEnvironmentVariable("QM_WIN_ZIP");
    return given.isEmpty() ? QStringLiteral(QM_WIN_ZIP) : given;
}

QString unpack_windows_build(const QString& zip, const QString& dir, QString* error)
{
    // Unpacks into the working directory, so `dir` must exist already. CMake's tar detects the zip
    // format itself, which spares the host a separate unzip tool.
    QProcess unzip;
    unzip.setWorkingDirectory(dir);
    unzip.start(QStringLiteral("cmake"), {QStringLiteral("-E"), QStringLiteral("tar"), QStringLiteral("xf"), zip});
    if (!unzip.waitForFinished(120000) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
        *error = QStringLiteral("could not unpack %1: %2").arg(zip, QString::fromLocal8Bit(unzip.readAllStandardError()));
        return {};
    }
    // Exactly one match is accepted: with two unpacked builds in `dir` the choice would be
    // arbitrary, so that fails just as none does.
    const QStringList folders = QDir(dir).entryList({QStringLiteral("quillmere-*")}, QDir::Dirs);
    const QString exe = folders.size() == 1 ? QDir(QDir(dir).filePath(folders.first())).filePath(QStringLiteral("quillmere.exe"))
                                            : QString();
    if (exe.isEmpty() || !QFileInfo::exists(exe)) {
        *error = QStringLiteral("no quillmere-*/quillmere.exe in %1").arg(zip);
        return {};
    }
    return exe;
}

QString wine_loader()
{
    for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/lib/x86_64-linux-gnu/wine/wine64"})
        if (QFileInfo(QString::fromLatin1(candidate)).isExecutable())
            return QString::fromLatin1(candidate);
    return QStringLiteral("wine");
}

QString windows_path(const QString& unix_path)
{
    // A relative path is first resolved against the current directory: /tmp/a/x.exe becomes
    // Z:\tmp\a\x.exe.
    return QStringLiteral("Z:") + QFileInfo(unix_path).absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\'));
}

void wine_environment(QProcessEnvironment& env, const QString& prefix)
{
    // The fixture's xcb is for the Linux build; Windows' own platform here.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // keys() returns a separate list, so changing `env` inside the loop is fine.
    // QT_SCALE_FACTOR=2, say, becomes WINEQT_SCALE_FACTOR=2. The inserts further down come after
    // the loop so that they win over moved values.
    for (const QString& name : env.keys())
        if (name.startsWith(QLatin1String("QT_"))) {
            env.insert(QStringLiteral("WINE") + name, env.value(name));
            env.remove(name);
        }
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINELOADER"), wine_loader());
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No Mono or Gecko installer dialogs in a fresh prefix.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    // Qt's default GDI font engine crashes under Wine on the host's bitmap-only
    // colour emoji font (see docs/windows.md); DirectWrite's does not.
    env.insert(QStringLiteral("WINEQT_QPA_PLATFORM"), QStringLiteral("windows:fontengine=directwrite"));
    // A GUI program has no console: Qt's messages (the traced status lines) to stderr.
    env.insert(QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
}

namespace {
void set_wine_environment(QProcess& process, const QString& prefix)
{
    // Starts from the test's own environment and replaces whatever was set on `process` before.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    wine_environment(env, prefix);
    process.setProcessEnvironment(env);
}
} // namespace

bool wineserver(const QString& prefix, const QStringList& args)
{
    QProcess server;
    set_wine_environment(server, prefix);
    server.start(QStringLiteral("wineserver"), args);
    // The exit code is not looked at; true does not mean that the command succeeded.
    return server.waitForFinished(30000) && server.exitStatus() == QProcess::NormalExit;
}

void start_in_wine(QProcess& process, const QString& prefix, const QStringList& args)
{
    // The environment has to be set before start(). Nothing is waited for here; that is left to
    // the caller.
    set_wine_environment(process, prefix);
    process.start(wine_loader(), args);
}

QString wine_user_profile(const QString& prefix)
{
    const QDir users(prefix + QStringLiteral("/drive_c/users"));
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (user != QLatin1String("Public") && QFileInfo::exists(users.filePath(user + QStringLiteral("/AppData"))))
            return users.filePath(user);
    // An empty result would turn callers' paths into ones at the host's root, such as /AppData;
    // this one stays inside the prefix.
    return users.filePath(QStringLiteral("<no user>"));
}

QString source_newer_than(const QDateTime& built)
{
    for (const char* floor : {"core", "settings", "capture", "overlay", "hotkey", "summary", "app", "cmake"}) {
        QDirIterator it(QStringLiteral(QM_SOURCE_DIR "/") + QLatin1String(floor), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            if (QFileInfo(it.next()).lastModified() > built)
                return it.filePath();
    }
    return {};
}

std::optional<int> package_unready(const QString& path, const char* what, const char* how)
{
    // Checked first because a missing file has no valid time to compare with the sources.
    if (!QFileInfo::exists(path)) {
        std::printf("SKIPPED: no %s at %s (%s)\n", what, qPrintable(path), how);
        return 77;
    }
    if (const QString newer = source_newer_than(QFileInfo(path).lastModified()); !newer.isEmpty()) {
        std::printf("FAIL: %s is newer than %s: run scripts/build-windows.sh\n", qPrintable(newer), qPrintable(path));
        return 1;
    }
    return std::nullopt;
}
