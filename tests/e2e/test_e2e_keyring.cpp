// The API key in the system's keyring, as a user meets it: a real Secret
// Service (gnome-keyring, its login keyring unlocked with a known password)
// on the test's own session bus, the program in the X session, its requests
// at the local stand-in of the API.

#include "road.h"
#include "settings/settings_texts.h"
#include "tests/support/gemini_mock.h"
#include "tests/support/test_certificates.h"
#include "tests/support/wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kKey = QStringLiteral("keyring-Key_7e2e");
const QString kFlash = QStringLiteral("gemini-flash-latest");
// Clear of the main window, which the fixture moves to the top-left corner.
const QRect kRegion(760, 420, 300, 200);

// gnome-keyring-daemon on a bus of its own that knows no other service, its
// keyrings in a folder of the test's.
class SecretService {
public:
    ~SecretService()
    {
        for (QProcess* process : {&keyring_, &bus_}) {
            process->kill();
            process->waitForFinished(5000);
        }
        QDBusConnection::disconnectFromBus(kConnection);
    }

    bool start(QString* error)
    {
        if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("run")) || !QDir().mkpath(data_home())) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        QFile::setPermissions(dir_.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString socket = dir_.filePath(QStringLiteral("bus"));
        address_ = QStringLiteral("unix:path=") + socket;
        bus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=" QM_PRIVATE_BUS_CONF), QStringLiteral("--address=") + address_,
                    QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
        if (!bus_.waitForStarted(10000)) {
            *error = QStringLiteral("dbus-daemon did not start: ") + bus_.errorString();
            return false;
        }
        if (!wait_until([&] { return QFile::exists(socket); }, kStartMs)) {
            *error = QStringLiteral("the test's bus did not open its socket");
            return false;
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data_home());
        env.insert(QStringLiteral("HOME"), dir_.path());
        keyring_.setProcessEnvironment(env);
        keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring_.setStandardOutputFile(QProcess::nullDevice());
        // --unlock reads the login keyring's password from standard input and
        // creates the keyring with it when there is none.
        keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets"),
                        QStringLiteral("--control-directory=") + dir_.filePath(QStringLiteral("run/keyring"))});
        if (!keyring_.waitForStarted(10000)) {
            *error = QStringLiteral("gnome-keyring-daemon did not start: ") + keyring_.errorString();
            return false;
        }
        keyring_.write("test-password");
        keyring_.closeWriteChannel();

        QDBusConnection bus = QDBusConnection::connectToBus(address_, kConnection);
        if (!wait_until(
                [&] {
                    return keyring_.state() == QProcess::Running
                        && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
                },
                kStartMs)) {
            *error = QStringLiteral("gnome-keyring-daemon did not take org.freedesktop.secrets on the test's bus");
            return false;
        }
        return true;
    }

    QString address() const { return address_; }
    QString data_home() const { return dir_.filePath(QStringLiteral("data")); }

private:
    static constexpr const char* kConnection = "test-secret-service";
    static constexpr int kStartMs = 20000;

    QTemporaryDir dir_;
    QString address_;
    QProcess bus_;
    QProcess keyring_;
};

// Every file below `folder` that holds `text`.
QStringList files_holding(const QString& folder, const QByteArray& text)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (read_file(path).contains(text))
            found << path;
    }
    return found;
}

} // namespace

class TestE2eKeyring : public QObject {
    Q_OBJECT

    Road road_;

private slots:
    void initTestCase() { QVERIFY2(road_.set_up(), qPrintable(road_.error())); }

    // Save, restart: the key comes back from the keyring, and no file holds it.
    void the_key_lives_in_the_keyring()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            QSKIP("gnome-keyring is not installed (Debian package gnome-keyring; scripts/setup.sh installs it)");
        SecretService service;
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        QVERIFY2(road_.open_stand_in(), qPrintable(road_.error()));
        GeminiMock& mock = road_.mock();
        mock.set_answer(kFlash, text_answer("From the keyring"));

        AppProcess app;
        app.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), service.address());
        road_.hand_to(app, QString());
        // An old per-user file with a key: the save moves it out.
        QVERIFY(QDir().mkpath(QFileInfo(app.settings_file()).path()));
        QFile old(app.settings_file());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("# mine\nGEMINI_API_KEY=old-file-key\n");
        old.close();

        QVERIFY(app.start());
        QVERIFY(app.wait_main_window());
        const auto settings = open_settings(app);
        QVERIFY(settings);
        // The field holds the old key: select it all and type over it.
        const auto field = key_field_centre(*settings);
        QVERIFY(field);
        click_at(field->x(), field->y());
        key(QStringLiteral("ctrl+a"));
        QVERIFY(save_key_in_settings(app, *settings, kKey));
        QTRY_COMPARE(app.dialogs(), QStringList{user_text::kApiKeySaved});
        QCOMPARE(read_file(app.settings_file()), QByteArray("# mine\n"));

        QVERIFY(press_button(app, ExitButton));
        QVERIFY(app.wait_exit());
        QVERIFY(app.start());
        const QList<QPoint> buttons = main_buttons_clear_of(app, kRegion);
        QCOMPARE(buttons.size(), 5);
        const int before = mock.request_count(); // the first run's model list
        QVERIFY(select_region(app, buttons, kRegion));
        QTRY_COMPARE_WITH_TIMEOUT(mock.request_count(), before + 1, 15000);
        QVERIFY(!mock.requests().last().is_model_list());
        QCOMPARE(mock.requests().last().header("x-goog-api-key"), kKey.toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(app.statuses().filter(QStringLiteral("Done")).size(), 1, 15000);

        // Not in any file: the settings, the working folder, the keyring's own
        // (encrypted with the login password).
        for (const QString& folder : {app.config_home.path(), app.workdir.path(), service.data_home()})
            QCOMPARE(files_holding(folder, kKey.toUtf8()), QStringList());
        QVERIFY(!QDir(service.data_home() + QStringLiteral("/keyrings")).isEmpty());
    }
};

QM_E2E_MAIN(TestE2eKeyring)
#include "test_e2e_keyring.moc"
