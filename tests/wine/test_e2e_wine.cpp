// The Windows program, unpacked from its zip, on the whole road under Wine in
// an Xvfb + openbox session: main window, frozen selection, PNG, HTTPS to the
// local stand-in with SSL_CERT_FILE as a Windows path, the CR LF files, the
// result overlay and its Ghost-mode as user32 sees it, the settings window
// and Exit. What X cannot see (extended styles, layered alpha, hit testing)
// is read back by win_probe.exe in the same Wine prefix.
//
// Exit code 77 (skipped) when the zip has not been built.

#include "app/app_texts.h"
#include "overlay/overlay_texts.h"
#include "pattern_window.h"
#include "road.h"
#include "tests/support/gemini_mock.h"
#include "wine_run.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

const QString kKey = QStringLiteral("wine-key_42");
// Clear of the main window, which is moved to the top-left corner.
const QRect kRegion(800, 300, 240, 140);

struct ProbeResult {
    bool found = false;
    quint32 ex_style = 0;
    bool layered = false;
    int alpha = -1;
    QString at_point;
};

// True once `condition` holds; keeps this process's events flowing meanwhile.
bool has_status_starting(AppProcess& app, const QString& start)
{
    // Wine writes stderr in the ANSI code page: compare the ASCII head only.
    for (const QString& status : app.statuses())
        if (status.startsWith(start))
            return true;
    return false;
}

QString png_in(const QString& dir)
{
    const QStringList pngs = QDir(dir).entryList({QStringLiteral("screenshot_*.png")}, QDir::Files, QDir::Name);
    return pngs.isEmpty() ? QString() : QDir(dir).filePath(pngs.last());
}

class TestE2eWine : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString program_; // quillmere.exe, unpacked from the zip
    QString prefix_ = QStringLiteral(QM_WINE_PREFIX);

    // %APPDATA%\Quillmere\quillmere.env of the prefix's user.
    QString user_settings_file() const
    {
        return wine_user_profile(prefix_) + QStringLiteral("/AppData/Roaming/Quillmere/quillmere.env");
    }
    TestCertificates certs_;
    TestCertificates stranger_; // a CA the program does not trust
    std::unique_ptr<PatternWindow> pattern_;

    // What credential_probe.exe finds of the key: "key=<hex>", "none", or
    // "error=N".
    QString stored_credential(const QString& command = QStringLiteral("read"))
    {
        QProcess process;
        start_in_wine(process, prefix_, {QStringLiteral(QM_CREDENTIAL_PROBE), command});
        if (!process.waitForFinished(60000))
            return QStringLiteral("no answer");
        return QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    }

    ProbeResult probe(const QString& title, std::optional<QPoint> point = std::nullopt)
    {
        QStringList args{QStringLiteral(QM_WIN_PROBE), title};
        if (point)
            args << QString::number(point->x()) << QString::number(point->y());
        QProcess process;
        start_in_wine(process, prefix_, args);
        ProbeResult result;
        if (!process.waitForFinished(60000))
            return result;
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const auto field = [&](const QString& name) {
            const auto match = QRegularExpression(name + QStringLiteral("=(\\S+)")).match(out);
            return match.hasMatch() ? match.captured(1) : QString();
        };
        result.found = field(QStringLiteral("found")) == QLatin1String("1");
        result.ex_style = field(QStringLiteral("exstyle")).toUInt(nullptr, 16);
        result.layered = field(QStringLiteral("layered")) == QLatin1String("1");
        result.alpha = field(QStringLiteral("alpha")).isEmpty() ? -1 : field(QStringLiteral("alpha")).toInt();
        result.at_point = field(QStringLiteral("at_point"));
        return result;
    }

    // Wine learns of a move from the X server a moment after it: a click in
    // between is hit-tested at the window's old place and lost (the Simplify
    // button's, about one run in 30 on a busy machine). Wait until Wine too
    // finds the main window under the button.
    bool wine_placed_main_window(const QList<QPoint>& buttons)
    {
        ProbeResult seen;
        const auto under_button = [&] {
            seen = probe(kMainTitle, buttons[SimplifyButton]);
            return seen.at_point == QLatin1String("self");
        };
        if (wait_until(under_button, 10000))
            return true;
        qWarning("Wine did not find the main window under its Simplify button in 10 s: found %d, at the point %s",
                 int(seen.found), qPrintable(seen.at_point));
        return false;
    }

    bool start(AppProcess& app, const GeminiMock& mock)
    {
        app.env.insert(QStringLiteral("GOOGLE_GEMINI_BASE_URL"), mock.base_url());
        app.env.insert(QStringLiteral("SSL_CERT_FILE"), windows_path(certs_.ca_file));
        wine_environment(app.env, prefix_);
        if (app.start(wine_loader(), {program_}) && wait_window(kMainTitle, 60000, app.pid()))
            return true;
        qWarning("quillmere.exe showed no main window in 60 s (%s); it said: %s",
                 app.running() ? "still running"
                               : qPrintable(QStringLiteral("ended, exit code %1").arg(app.exit_code())),
                 qPrintable((app.statuses() + app.dialogs()).join(QLatin1Char('|'))));
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The zip as a user gets it.
        QString error;
        program_ = unpack_windows_build(windows_zip_path(), dir_.path(), &error);
        QVERIFY2(!program_.isEmpty(), qPrintable(error));

        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("certs")))
                && QDir().mkpath(dir_.filePath(QStringLiteral("stranger"))));
        QVERIFY2(make_test_certificates(dir_.filePath(QStringLiteral("certs")), &certs_, &error,
                                        CertificateChain::WithIntermediate),
                 qPrintable(error));
        QVERIFY2(make_test_certificates(dir_.filePath(QStringLiteral("stranger")), &stranger_, &error,
                                        CertificateChain::WithIntermediate),
                 qPrintable(error));
        // The servers send their root too. Qt's schannel back end hands the
        // SSL_CERT_FILE roots to Windows as a key-less PKCS #12, which Wine's
        // PFXImportCertStore cannot import (Windows can): under Wine a chain
        // reaches a root only when the server sends it. Trust is still decided
        // by SSL_CERT_FILE alone: the stranger's chain is whole and refused.
        for (const TestCertificates* certs : {&certs_, &stranger_}) {
            QFile chain(certs->cert_file);
            QVERIFY(chain.open(QIODevice::Append));
            chain.write(read_file(certs->ca_file));
        }

        // One Wine server for the whole run (it outlives a crashed test by a
        // minute at most); a fresh prefix is made once, which is slow.
        QDir().mkpath(prefix_);
        QVERIFY(wineserver(prefix_, {QStringLiteral("-p60")}));
        // A key saved by an earlier run would be in force: the prefix outlives it.
        QFile::remove(user_settings_file());
        QCOMPARE(stored_credential(QStringLiteral("forget")), QString());
        QCOMPARE(stored_credential(), QStringLiteral("none"));
        QVERIFY(!probe(QStringLiteral("no such window")).found);

        pattern_ = std::make_unique<PatternWindow>(PatternLook::Flat, kRegion);
        pattern_->show();
        QVERIFY(QTest::qWaitForWindowExposed(pattern_.get()));
    }

    void cleanupTestCase() { wineserver(prefix_, {QStringLiteral("-k")}); }

    void the_whole_road()
    {
        GeminiMock mock(certs_);
        QVERIFY2(mock.is_listening(), qPrintable(mock.error()));
        mock.set_answer(QStringLiteral("gemini-flash-latest"), text_answer("First line.\\nSecond line."));

        AppProcess app;
        QVERIFY(start(app, mock));
        const auto main = wait_window(kMainTitle);
        QVERIFY(main);
        QCOMPARE(window_title(*main), kMainTitle);
        QTRY_COMPARE_WITH_TIMEOUT(window_geometry(*main).size(), QSize(720, 520), 10000);

        // Settings: the key goes into the Credential Manager, into no file:
        // neither %APPDATA%\Quillmere\quillmere.env nor the working folder's.
        const auto settings = open_settings(app);
        QVERIFY(settings);
        QVERIFY(save_key_in_settings(app, *settings, kKey));
        QCOMPARE(stored_credential(), QStringLiteral("key=") + QString::fromLatin1(kKey.toUtf8().toHex()));
        QVERIFY(!read_file(user_settings_file()).contains(kKey.toUtf8()));
        QVERIFY(!QFile::exists(app.file_path(QStringLiteral(".env"))));
        // Wine keeps credentials in the prefix's registry, never in clear.
        for (const QString& hive : QDir(prefix_).entryList({QStringLiteral("*.reg")}, QDir::Files))
            QVERIFY2(!read_file(QDir(prefix_).filePath(hive)).contains(kKey.toUtf8()), qPrintable(hive));

        // The frozen selection, a drag and Enter: the PNG of the region's size.
        const QList<QPoint> buttons = main_buttons_clear_of(app, kRegion);
        QCOMPARE(buttons.size(), 5);
        QVERIFY(wine_placed_main_window(buttons));
        const auto selection = press_simplify(app, buttons);
        QVERIFY(selection);
        drag(kRegion.topLeft(), kRegion.topLeft() + QPoint(kRegion.width(), kRegion.height()));
        key(QStringLiteral("Return"));
        QVERIFY2(wait_until([&] { return !png_in(app.workdir.path()).isEmpty(); }, 30000),
                 qPrintable((app.statuses() + app.dialogs()).join(QLatin1Char('|'))));
        QVERIFY(wait_window_gone(*selection, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(QImage(png_in(app.workdir.path())).size() == kRegion.size(), 10000);

        // The request reached the stand-in through schannel; the answer is saved with CR LF.
        QVERIFY2(wait_until([&] { return has_status_starting(app, QStringLiteral("Done")); }, 30000),
                 qPrintable((app.statuses() + app.dialogs()).join(QLatin1Char('|'))));
        QCOMPARE(mock.request_count(), 1);
        QCOMPARE(mock.requests().first().model(), QStringLiteral("gemini-flash-latest"));
        QString txt = png_in(app.workdir.path());
        txt.replace(QStringLiteral(".png"), QStringLiteral(".txt"));
        QCOMPARE(read_file(txt), QByteArray("First line.\r\nSecond line."));

        // The overlay at the region's corner + 20.
        const auto overlay = wait_window(kResultTitle, 30000);
        QVERIFY(overlay);
        QTRY_COMPARE_WITH_TIMEOUT(window_geometry(*overlay).topLeft(), kRegion.topLeft() + QPoint(20, 20), 10000);
        const QRect box = window_geometry(*overlay);
        // "Close" sits at the right end of the bottom row.
        const QPoint close_button = box.bottomRight() - QPoint(30, 22);
        ProbeResult before = probe(kResultTitle, close_button);
        QVERIFY(before.found);
        QCOMPARE(before.at_point, QStringLiteral("self"));
        QCOMPARE(before.ex_style & 0x80028u, 0x80008u); // layered, topmost, not transparent
        QCOMPARE(before.alpha, 245);

        // Ghost-mode, read back after the overlay has repainted its new button text.
        const QImage plain = grab_window(*overlay);
        activate_window(*main);
        key(QStringLiteral("alt+g"));
        QVERIFY(wait_until([&] { return grab_window(*overlay) != plain; }, 15000));
        const ProbeResult ghost = probe(kResultTitle, close_button);
        QVERIFY(ghost.found);
        QCOMPARE(ghost.ex_style & 0x80028u, 0x80028u); // layered, transparent, topmost
        QVERIFY(ghost.layered);
        QCOMPARE(ghost.alpha, 245);
        QVERIFY(ghost.at_point != QLatin1String("self"));

        // A click on "Close" goes through; the overlay is still there after
        // Ghost-mode has been switched off again.
        click_at(close_button.x(), close_button.y());
        activate_window(*main);
        key(QStringLiteral("alt+g"));
        QVERIFY(wait_until([&] { return (probe(kResultTitle).ex_style & 0x20u) == 0; }, 30000));
        QVERIFY(find_window(kResultTitle));
        // Without Ghost-mode the same click closes it: the point was "Close".
        click_at(close_button.x(), close_button.y());
        QVERIFY(wait_window_gone(*overlay, 15000));

        // Exit ends the process, normally.
        QVERIFY(press_button(app, ExitButton));
        QVERIFY2(app.wait_exit(30000), app.std_err().right(400).constData());
        QCOMPARE(app.exit_code(), 0);
    }

    // The next start reads the saved key from the Credential Manager; a
    // server whose chain leads to an unknown CA is refused and nothing
    // reaches it.
    void untrusted_server_is_refused()
    {
        GeminiMock stranger(stranger_);
        QVERIFY(stranger.is_listening());
        stranger.set_answer(QStringLiteral("gemini-flash-latest"), text_answer("never"));
        stranger.set_answer(QStringLiteral("gemini-flash-lite-latest"), text_answer("never"));

        AppProcess app;
        app.env.remove(QStringLiteral("GEMINI_API_KEY"));
        QVERIFY(start(app, stranger));
        const QList<QPoint> buttons = main_buttons_clear_of(app, kRegion);
        QCOMPARE(buttons.size(), 5);
        QVERIFY(wine_placed_main_window(buttons));
        QVERIFY(select_region(app, buttons, kRegion));
        QVERIFY(wait_until([&] { return !app.dialogs().isEmpty(); }, 60000));
        const QString message = app.dialogs().first();
        // A TLS failure, not the missing key: the key came from the store.
        QVERIFY2(message.startsWith(QLatin1String("Both models failed.")), qPrintable(message));
        QVERIFY2(!message.contains(QLatin1String("GEMINI_API_KEY")), qPrintable(message));
        QCOMPARE(stranger.request_count(), 0);
        QVERIFY(dismiss_box(app));
        QVERIFY(press_button(app, ExitButton));
        QVERIFY2(app.wait_exit(30000), app.std_err().right(400).constData());
        QCOMPARE(app.exit_code(), 0);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (const auto rc = package_unready(windows_zip_path(), "Windows build",
                                        "scripts/build-windows.sh after scripts/build-qt-windows.sh"))
        return *rc;
    return run_in_x_session<TestE2eWine>(argc, argv);
}

#include "test_e2e_wine.moc"
