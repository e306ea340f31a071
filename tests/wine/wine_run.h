#pragma once

// Running the Windows program (the zip of scripts/build-windows.sh) under Wine
// from a test or a benchmark, in the X session of the end-to-end fixture.

#include "tests/support/wait.h"

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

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

// Starts `args` (a Windows program of the prefix, or a path, and its
// arguments) with Wine's loader in `prefix`.
void start_in_wine(QProcess& process, const QString& prefix, const QStringList& args);

// C:\users\<user> of `prefix`, as the host sees it ("<no user>" in its place
// before Wine has made the profile).
QString wine_user_profile(const QString& prefix);

// Whether the package of scripts/build-windows.sh at `path` (`what`: "Windows
// build", "Windows installer") can be tested: nothing when it can, else the
// test's exit code, said on standard output: 77 (skipped) when it has not been
// built (`how` says what builds it), 1 when it is older than the sources.
std::optional<int> package_unready(const QString& path, const char* what, const char* how);
