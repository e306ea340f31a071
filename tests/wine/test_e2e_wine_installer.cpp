// The Windows installer (scripts/build-windows.sh makes it beside the zip)
// under Wine in an Xvfb + openbox session: a silent per-user install, the
// installed program starting from its folder, its global shortcut pressed
// with xdotool while another Wine program has the focus, and a silent
// uninstall that takes the program's files and leaves the user's settings
// and captures where they were.
//
// Exit code 77 (skipped) when the installer has not been built.

#include "app/app_texts.h"
#include "road.h"
#include "wine_run.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

const QString kNotepadTitle = QStringLiteral("Untitled - Notepad");
const QString kUninstallKey =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmere");
const QString kRunKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

bool write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestE2eWineInstaller : public QObject {
    Q_OBJECT

    QString prefix_ = QStringLiteral(QM_WINE_PREFIX);
    QString setup_ = QStringLiteral(QM_WIN_SETUP);

    QString profile() const { return wine_user_profile(prefix_); }
    QString install_dir() const { return profile() + QStringLiteral("/AppData/Local/Programs/Quillmere"); }
    QString start_menu_entry() const
    {
        return profile() + QStringLiteral("/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quillmere.lnk");
    }
    QString settings_file() const { return profile() + QStringLiteral("/AppData/Roaming/Quillmere/quillmere.env"); }

    // Runs a Windows program of the prefix to its end; its exit code, -1 if it
    // did not end in time.
    int run(const QString& program, const QStringList& args, QString* out = nullptr)
    {
        QProcess process;
        start_in_wine(process, prefix_, QStringList{program} + args);
        if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        if (out)
            *out = QString::fromLocal8Bit(process.readAllStandardOutput());
        return process.exitCode();
    }

    bool registry_has(const QString& key, const QString& value = {})
    {
        QStringList args{QStringLiteral("query"), key};
        if (!value.isEmpty())
            args << QStringLiteral("/v") << value;
        return run(QStringLiteral("reg"), args) == 0;
    }

    void uninstall_leftovers()
    {
        if (QFileInfo::exists(install_dir() + QStringLiteral("/Uninstall.exe")))
            run(install_dir() + QStringLiteral("/Uninstall.exe"),
                {QStringLiteral("/S"), QStringLiteral("_?=") + windows_path(install_dir())});
        QDir(install_dir()).removeRecursively();
        QFile::remove(start_menu_entry());
        QFile::remove(settings_file());
    }

private slots:
    void initTestCase()
    {
        QDir().mkpath(prefix_);
        QVERIFY(wineserver(prefix_, {QStringLiteral("-p60")}));
        // Makes the prefix on its first use.
        QVERIFY(!registry_has(kUninstallKey + QStringLiteral("\\no such key")));
        uninstall_leftovers(); // of an earlier run that ended half-way
    }

    void cleanupTestCase()
    {
        uninstall_leftovers();
        wineserver(prefix_, {QStringLiteral("-k")});
    }

    void install_start_and_uninstall()
    {
        // Installs for this user alone, silently, with no administrator.
        QCOMPARE(run(setup_, {QStringLiteral("/S")}), 0);
        const QString program = install_dir() + QStringLiteral("/quillmere.exe");
        QVERIFY2(QFileInfo::exists(program), qPrintable(program));
        QVERIFY(QFileInfo::exists(install_dir() + QStringLiteral("/platforms/qwindows.dll")));
        QVERIFY(QFileInfo::exists(install_dir() + QStringLiteral("/Uninstall.exe")));
        QVERIFY2(QFileInfo::exists(start_menu_entry()), qPrintable(start_menu_entry()));
        QVERIFY(registry_has(kUninstallKey, QStringLiteral("UninstallString")));

        // The installed program starts and shows its main window; the global
        // shortcut, pressed in another Wine program, reaches RegisterHotKey's
        // WM_HOTKEY and opens the selection.
        {
            AppProcess app;
            wine_environment(app.env, prefix_);
            QVERIFY(app.start(wine_loader(), {program}));
            QVERIFY2(wait_window(kMainTitle, 60000, app.pid()),
                     qPrintable((app.statuses() + app.dialogs()).join(QLatin1Char('|'))));
            QVERIFY2(wait_until(
                         [&] {
                             return app.shortcut_states().contains(
                                 QStringLiteral("select: in force: Ctrl+Alt+Shift+Q"));
                         },
                         30000),
                     qPrintable(app.shortcut_states().join(QLatin1Char('|'))));

            QProcess notepad;
            start_in_wine(notepad, prefix_, {QStringLiteral("notepad")});
            const auto other = wait_window(kNotepadTitle, 60000);
            QVERIFY(other);
            activate_window(*other);
            QTRY_COMPARE_WITH_TIMEOUT(active_window(), other, 10000);
            key(QStringLiteral("ctrl+alt+shift+q"));
            const auto selection = wait_window(kSelectionTitle, 30000, app.pid());
            QVERIFY2(selection, qPrintable(app.statuses().join(QLatin1Char('|'))));
            key(QStringLiteral("Escape"));
            QVERIFY(wait_window_gone(*selection, 30000));

            // Exit through the window is test_e2e_wine's; here only the
            // files must be free for the uninstaller.
            notepad.kill();
            notepad.waitForFinished(30000);
            app.kill();
            QVERIFY(!app.running());
        }

        // What is the user's: the settings, a capture under Pictures, one
        // saved beside the program, and "Start at login" of another copy.
        const QByteArray settings("GEMINI_API_KEY=kept\r\n");
        QVERIFY(write_file(settings_file(), settings));
        const QString capture = profile() + QStringLiteral("/Pictures/Quillmere/screenshot_20261216_101500.png");
        QVERIFY(write_file(capture, QByteArrayLiteral("\x89PNG")));
        const QString beside = install_dir() + QStringLiteral("/screenshot_20261216_101600.txt");
        QVERIFY(write_file(beside, QByteArrayLiteral("kept")));
        // "Start at login" of this copy goes with it.
        QCOMPARE(run(QStringLiteral("reg"),
                     {QStringLiteral("add"), kRunKey, QStringLiteral("/v"), QStringLiteral("Quillmere"),
                      QStringLiteral("/d"),
                      QStringLiteral("\"C:\\users\\%1\\AppData\\Local\\Programs\\Quillmere\\quillmere.exe\" "
                                     "--hidden")
                          .arg(QFileInfo(profile()).fileName()),
                      QStringLiteral("/f")}),
                 0);

        // The uninstaller hands over to a copy of itself and returns at once;
        // the copy's work is done when its own file has gone.
        QCOMPARE(run(install_dir() + QStringLiteral("/Uninstall.exe"), {QStringLiteral("/S")}), 0);
        QVERIFY(
            wait_until([&] { return !QFileInfo::exists(install_dir() + QStringLiteral("/Uninstall.exe")); }, 120000));
        QVERIFY(wait_until([&] { return !registry_has(kUninstallKey); }, 60000));

        QVERIFY(!QFileInfo::exists(program));
        QVERIFY(!QFileInfo::exists(install_dir() + QStringLiteral("/platforms")));
        QVERIFY(!QFileInfo::exists(start_menu_entry()));
        QVERIFY(!registry_has(kRunKey, QStringLiteral("Quillmere")));
        QCOMPARE(read_file(settings_file()), settings);
        QVERIFY(QFileInfo::exists(capture));
        QCOMPARE(read_file(beside), QByteArray("kept"));
        QCOMPARE(QDir(install_dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(beside).fileName()});
        QVERIFY(QFile::remove(beside) && QDir().rmdir(install_dir()));
        QVERIFY(QFile::remove(capture));
    }
};

int main(int argc, char** argv)
{
    if (const auto rc = package_unready(QStringLiteral(QM_WIN_SETUP), "Windows installer",
                                        "scripts/build-windows.sh with makensis, Debian package nsis"))
        return *rc;
    return run_in_x_session<TestE2eWineInstaller>(argc, argv);
}

#include "test_e2e_wine_installer.moc"
