// A hostile server, a full disk and fast hands, end to end: every case ends
// within seconds, the windows keep their size, and nothing the user paid for
// is lost or overwritten.

#include "app/app_texts.h"
#include "core/core_texts.h"
#include "overlay/overlay_texts.h"
#include "pattern_window.h"
#include "road.h"
#include "tests/support/gemini_mock.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(MockAnswer)

namespace {

const QString kFlash = QStringLiteral("gemini-flash-latest");
const QString kPro = QStringLiteral("gemini-flash-lite-latest");
const QRect kRegion(760, 420, 400, 300);
const QString kKey = QStringLiteral("hostile-key_9");
const QRect kScreen(0, 0, 1280, 800);

QByteArray html_page(qsizetype size)
{
    QByteArray page = "<!DOCTYPE html>\n<html><body>\n";
    while (page.size() < size)
        page += "<p>Something went wrong on our side; please try again later.</p>\n";
    return page;
}

QStringList files_in(const AppProcess& app)
{
    return QDir(app.workdir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestE2eHostile : public QObject {
    Q_OBJECT

    Road road_;

    QList<QPoint> start(AppProcess& app, const QString& program = kProgram)
    {
        return road_.start(app, kKey, kRegion, program);
    }

    // One job through to its last status line; the status lines it showed.
    QStringList run_job(AppProcess& app, const QList<QPoint>& buttons)
    {
        const qsizetype before = app.statuses().size();
        if (!select_region(app, buttons, kRegion))
            return {};
        QStringList all;
        wait_until(
            [&] {
                all = app.statuses();
                return all.size() >= before + 3
                    || (all.size() > before && all.last().startsWith(QStringLiteral("Error: ")));
            },
            20000);
        return all.mid(before);
    }

private slots:
    void initTestCase() { QVERIFY2(road_.set_up(PatternLook::Flat, kRegion), qPrintable(road_.error())); }
    void init()
    {
        QVERIFY2(road_.open_stand_in(), qPrintable(road_.error()));
        road_.mock().set_record_bodies(false);
    }
    void cleanup() { road_.close_stand_in(); }

    // Megabytes of HTML from both models: the status line, the box and the
    // fall-back line stay small, the main window keeps its size, and the box
    // fits the screen and closes with Return.
    void error_pages_stay_bounded_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("100 KB") << qsizetype(100 * 1024);
        QTest::newRow("2 MB") << qsizetype(2 * 1024 * 1024);
    }
    void error_pages_stay_bounded()
    {
        QFETCH(qsizetype, size);
        const MockAnswer page{500, "Internal Server Error", html_page(size)};
        road_.mock().set_answer(kFlash, page);
        road_.mock().set_answer(kPro, page);
        AppProcess app;
        const auto buttons = start(app);
        QCOMPARE(buttons.size(), 5);
        const auto main_window = app.wait_main_window();
        const QRect before = window_geometry(*main_window);

        const QStringList statuses = run_job(app, buttons);
        QVERIFY2(!statuses.isEmpty() && statuses.last().startsWith(QStringLiteral("Error: Both models failed.")),
                 qPrintable(statuses.join(QLatin1Char('|')).left(500)));
        QVERIFY(statuses.last().contains(QStringLiteral("500 Internal Server Error: <!DOCTYPE html>")));
        QVERIFY2(statuses.last().size() < 2000, qPrintable(QString::number(statuses.last().size())));

        const auto box = wait_window(user_text::kMessageBoxTitle, 15000, app.pid());
        QVERIFY(box);
        QTRY_VERIFY2(kScreen.contains(window_geometry(*box)),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(window_geometry(*box).x())
                                    .arg(window_geometry(*box).y())
                                    .arg(window_geometry(*box).width())
                                    .arg(window_geometry(*box).height())));
        QCOMPARE(window_geometry(*main_window).size(), before.size());
        QVERIFY(dismiss_box(app));

        const QString out = QString::fromUtf8(app.std_out());
        QVERIFY(out.startsWith(QStringLiteral("\u2192 gemini-flash-latest failed: 500 Internal Server Error: ")));
        QVERIFY2(out.size() < 1000, qPrintable(QString::number(out.size())));
        QCOMPARE(road_.mock().request_count(), 2);
    }

    // 50 MB of answer: stopped at 4 MiB, with a message that says so, and
    // nothing written but the PNG.
    void huge_answer_is_refused_data()
    {
        QTest::addColumn<bool>("unknown_length");
        QTest::newRow("length declared") << false;
        QTest::newRow("length unknown") << true;
    }
    void huge_answer_is_refused()
    {
        QFETCH(bool, unknown_length);
        MockAnswer huge = text_answer(QByteArray(50 * 1024 * 1024, 'a'));
        huge.unknown_length = unknown_length;
        road_.mock().set_answer(kFlash, huge);
        road_.mock().set_answer(kPro, huge);
        AppProcess app;
        const auto buttons = start(app);
        QCOMPARE(buttons.size(), 5);
        const QStringList statuses = run_job(app, buttons);
        QVERIFY2(!statuses.isEmpty() && statuses.last().startsWith(QStringLiteral("Error: Both models failed.")),
                 qPrintable(statuses.join(QLatin1Char('|')).left(500)));
        QCOMPARE(statuses.last().count(QStringLiteral("larger than 4 MiB")), 2);
        QVERIFY(dismiss_box(app));
        QCOMPARE(files_in(app), QStringList{saved_png(app)});
    }

    // One byte every 50 ms never leaves the line silent: the overall
    // deadline (shortened for the test) ends each attempt.
    void dripping_server_meets_the_deadline()
    {
        MockAnswer drip = text_answer("Too slow");
        drip.drip_ms = 50;
        road_.mock().set_answer(kFlash, drip);
        road_.mock().set_answer(kPro, drip);
        AppProcess app;
        app.env.insert(QStringLiteral("QUILLMERE_ATTEMPT_DEADLINE_MS"), QStringLiteral("1500"));
        const auto buttons = start(app);
        QCOMPARE(buttons.size(), 5);
        const QStringList statuses = run_job(app, buttons);
        QVERIFY2(!statuses.isEmpty() && statuses.last().startsWith(QStringLiteral("Error: Both models failed.")),
                 qPrintable(statuses.join(QLatin1Char('|'))));
        QCOMPARE(statuses.last().count(QStringLiteral("No complete answer from ")), 2);
        QVERIFY(statuses.last().contains(QStringLiteral("within 1.5 seconds")));
        QVERIFY(dismiss_box(app));
    }

    // The disk fills while the .txt is written (a file size limit stands in
    // for it): no half file, the system's reason in the message, and the
    // answer still in the main window and the overlay.
    void full_disk_keeps_the_answer()
    {
        const QByteArray answer = QByteArray("Keep me. ") + QByteArray(64 * 1024, 'k');
        road_.mock().set_answer(kFlash, text_answer(answer));
        AppProcess app;
        // The PNG (flat colours) fits under the limit, the .txt does not.
        const QString wrapper = app.file_path(QStringLiteral("../limited.sh"));
        {
            QFile script(wrapper);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\ntrap '' XFSZ\nulimit -f 64\nexec \"" QM_BINARY_DIR "/quillmere\"\n");
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const auto buttons = start(app, wrapper);
        QCOMPARE(buttons.size(), 5);
        const QStringList statuses = run_job(app, buttons);
        const QString png = saved_png(app);
        QVERIFY2(!png.isEmpty(), qPrintable(statuses.join(QLatin1Char('|'))));
        const QString txt = png.chopped(4) + QStringLiteral(".txt");
        QVERIFY2(!statuses.isEmpty()
                     && statuses.last() == QStringLiteral("Error: Could not write %1: File too large").arg(txt),
                 qPrintable(statuses.join(QLatin1Char('|'))));
        QVERIFY(dismiss_box(app));
        QCOMPARE(files_in(app), QStringList{png}); // no half-written .txt, no temporary file
        QVERIFY(wait_window(kResultTitle, 10000, app.pid()));
        QCOMPARE(main_text(app).toUtf8(), answer);
    }

    // A PNG of the same second is never replaced: the new one takes "_2",
    // and its .txt follows it.
    void names_already_taken_get_a_suffix()
    {
        road_.mock().set_answer(kFlash, text_answer("New summary"));
        AppProcess app;
        // Whatever second the capture falls in, its name is taken.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 90; ++s) {
            QFile old(app.file_path(now.addSecs(s).toString(QStringLiteral("'screenshot_'yyyyMMdd_HHmmss'.png'"))));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an earlier screenshot");
        }
        const auto buttons = start(app);
        QCOMPARE(buttons.size(), 5);
        const QStringList statuses = run_job(app, buttons);
        const QString png = saved_png(app);
        QVERIFY2(QRegularExpression(QStringLiteral("^screenshot_\\d{8}_\\d{6}_2\\.png$")).match(png).hasMatch(),
                 qPrintable(statuses.join(QLatin1Char('|'))));
        const QString txt = png.chopped(4) + QStringLiteral(".txt");
        QCOMPARE(statuses.last(), user_text::explanation_saved(app.file_path(txt), kFlash));
        QCOMPARE(read_file(app.file_path(txt)), QByteArray("New summary"));
        QCOMPARE(QImage(app.file_path(png)).size(), kRegion.size());
        const QString first = png.chopped(6) + QStringLiteral(".png");
        QCOMPARE(read_file(app.file_path(first)), QByteArray("an earlier screenshot"));

        // Two jobs in a row: each pair stays whole and its own.
        road_.mock().set_answer(kFlash, text_answer("Second summary"));
        const QStringList second = run_job(app, buttons);
        QVERIFY(second.last().startsWith(QStringLiteral("Done")));
        QStringList pngs = QDir(app.workdir.path()).entryList({QStringLiteral("screenshot_*_*_*.png")}, QDir::Files);
        QCOMPARE(pngs.size(), 2);
        for (const QString& p : pngs)
            QVERIFY2(QFile::exists(app.file_path(p.chopped(4) + QStringLiteral(".txt"))), qPrintable(p));
    }
};

QM_E2E_MAIN(TestE2eHostile)
#include "test_e2e_hostile.moc"
