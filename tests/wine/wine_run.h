#pragma once

// Running the Windows program (the zip of scripts/build-windows.sh) under Wine
// from a test or a benchmark, in the X session of the end-to-end fixture.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The zip: $QM_WIN_ZIP, else the one scripts/build-windows.sh makes in this clone.
QString windows_zip_path();

// Unpacks the zip into `dir` as a user would; the path of quillmere.exe, or
// empty with `error` set.
QString unpack_windows_build(const QString& zip, const QString& dir, QString* error);

// Wine's loader itself, not its wrapper script: the process started is then
// the one that runs the program.
QString wine_loader();

// Z:\... as the program sees a host path.
QString windows_path(const QString& unix_path);

// Wine's variables for `prefix`; QT_* moved to WINEQT_*, as Wine hands no
// QT_* variable to a Windows program.
void wine_environment(QProcessEnvironment& env, const QString& prefix);

// Runs `wineserver args` for `prefix`; true when it ended normally in time.
bool wineserver(const QString& prefix, const QStringList& args);

// The first source file of the Windows program (its floors and cmake/, at any
// depth) changed after `built`: a package older than it would test old code.
// Empty when there is none.
QString source_newer_than(const QDateTime& built);

// Polls `condition`, handling events meanwhile, for up to `timeout_ms`.
template <typename F> bool wait_until(F condition, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
