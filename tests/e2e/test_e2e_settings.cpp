// The API key settings as a user meets them, in a real X session.

#include "road.h"
#include "settings/settings_texts.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

namespace {

mode_t file_mode(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class TestE2eSettings : public QObject {
    Q_OBJECT

private slots:
    void saved_key_is_loaded_at_next_start()
    {
        AppProcess app;
        // Into the per-user settings, never into the folder it was started in.
        const QString env_file = app.settings_file();
        QVERIFY(app.start());
        const auto settings = open_settings(app);
        QVERIFY(settings);
        QVERIFY(save_key_in_settings(app, *settings, QStringLiteral("  AIza-e2e_Key9  ")));
        QTRY_COMPARE(app.dialogs(), QStringList{user_text::kApiKeySaved});
        QCOMPARE(read_file(env_file), QByteArray("GEMINI_API_KEY=AIza-e2e_Key9\n"));
        QCOMPARE(file_mode(env_file), mode_t(0600));
        QCOMPARE(file_mode(QFileInfo(env_file).path()), mode_t(0700));
        QVERIFY(!QFile::exists(app.file_path(QStringLiteral(".env"))));

        // Restart in the same folder, then take the file away: a save of the
        // untouched field can only write the key the start loaded into it.
        QVERIFY(press_button(app, ExitButton));
        QVERIFY(app.wait_exit());
        QVERIFY(app.start());
        QVERIFY(app.wait_main_window());
        QVERIFY(QFile::remove(env_file));
        const auto reopened = open_settings(app);
        QVERIFY(reopened);
        QVERIFY(save_key_in_settings(app, *reopened, QString()));
        QCOMPARE(read_file(env_file), QByteArray("GEMINI_API_KEY=AIza-e2e_Key9\n"));
    }

    void unreadable_env_is_told_at_start_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reason"); // %1: the folder the program runs in
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("it is a folder");
        QTest::newRow("link to nothing") << QStringLiteral("link to nothing")
                                         << QStringLiteral("it is a link to %1/gone.env, which does not exist");
    }

    // Said once, in the status line, instead of a silent start without the settings.
    void unreadable_env_is_told_at_start()
    {
        QFETCH(QString, state);
        QFETCH(QString, reason);
        AppProcess app;
        const QString env_file = app.file_path(QStringLiteral(".env"));
        if (state == "folder")
            QVERIFY(QDir().mkpath(env_file));
        else
            QVERIFY(QFile::link(QStringLiteral("gone.env"), env_file));
        QVERIFY(app.start());
        const QString note = user_text::dotenv_unreadable(env_file, reason.arg(app.workdir.path()));
        QVERIFY2(app.wait_status(note), qPrintable(app.statuses().join('\n')));
        QVERIFY(app.wait_main_window());
        QCOMPARE(app.statuses().count(note), 1);
    }
};

QM_E2E_MAIN(TestE2eSettings)
#include "test_e2e_settings.moc"
