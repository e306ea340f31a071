// Exit, end to end: whatever a job is waiting for (an answer the stand-in
// holds back, a rate limit's wait, the user's selection), the program ends
// at once, normally, with code 0; and what it put on the clipboard just before
// is handed to the desktop's clipboard manager instead of going with it.

#include "summary/summary_texts.h"
#include "pattern_window.h"
#include "road.h"
#include "tests/support/gemini_mock.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kFlash = QStringLiteral("gemini-flash-latest");
const QString kLite = QStringLiteral("gemini-flash-lite-latest");
const QRect kRegion(760, 420, 400, 300);
const QString kKey = QStringLiteral("exit-key_1");

enum class Busy { Request, RateLimitWait, Selection };

// A per-minute limit with the longest wait the program waits out, far
// longer than Exit may take.
MockAnswer long_rate_limit()
{
    return {429, "Too Many Requests",
            "{\"error\":{\"code\":429,\"status\":\"RESOURCE_EXHAUSTED\",\"details\":["
            "{\"@type\":\"type.googleapis.com/google.rpc.QuotaFailure\",\"violations\":[{\"quotaId\":"
            "\"GenerateRequestsPerMinutePerProjectPerModel-FreeTier\"}]},"
            "{\"@type\":\"type.googleapis.com/google.rpc.RetryInfo\",\"retryDelay\":\"9s\"}]}}"};
}

QStringList text_files(const AppProcess& app)
{
    return QDir(app.workdir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files);
}

// A normal end: code 0, and nothing a sanitizer or Qt says only when
// something went wrong (ASan builds run these tests too).
void verify_clean_end(AppProcess& app)
{
    QVERIFY2(app.exit_code() == 0, qPrintable(QString::number(app.exit_code()) + QLatin1Char('\n') + app.std_err()));
    const QByteArray err = app.std_err();
    for (const char* bad : {"Sanitizer", "runtime error", "QThread: Destroyed", "QObject::~QObject: Timers"})
        QVERIFY2(!err.contains(bad), err.constData());
}

} // namespace

Q_DECLARE_METATYPE(Busy)

class TestE2eExit : public QObject {
    Q_OBJECT

    Road road_;

    QList<QPoint> start(AppProcess& app) { return road_.start(app, kKey, kRegion); }

private slots:
    void initTestCase() { QVERIFY2(road_.set_up(PatternLook::Blocks, kRegion), qPrintable(road_.error())); }
    void init() { QVERIFY2(road_.open_stand_in(), qPrintable(road_.error())); }
    void cleanup() { road_.close_stand_in(); }

    void exit_while_a_job_waits_ends_at_once_data()
    {
        QTest::addColumn<Busy>("busy");
        QTest::newRow("answer held back") << Busy::Request;
        QTest::newRow("rate limit waited out") << Busy::RateLimitWait;
        QTest::newRow("selection open") << Busy::Selection;
    }

    void exit_while_a_job_waits_ends_at_once()
    {
        QFETCH(Busy, busy);
        MockAnswer held = text_answer("Too late");
        held.hold = true;
        road_.mock().set_answer(kFlash, busy == Busy::RateLimitWait ? long_rate_limit() : held);
        road_.mock().set_answer(kLite, held);
        AppProcess app;
        const auto buttons = start(app);
        QCOMPARE(buttons.size(), 5);
        const auto main_window = app.wait_main_window();
        QVERIFY(main_window);

        switch (busy) {
        case Busy::Request:
            QVERIFY(select_region(app, buttons, kRegion));
            QTRY_COMPARE_WITH_TIMEOUT(road_.mock().request_count(), 1, 15000);
            break;
        case Busy::RateLimitWait:
            QVERIFY(select_region(app, buttons, kRegion));
            QVERIFY2(app.wait_status(user_text::rate_limit_wait(9)), qPrintable(app.statuses().join(QLatin1Char('|'))));
            break;
        case Busy::Selection: QVERIFY(press_simplify(app, buttons)); break;
        }

        if (busy == Busy::Selection)
            ask_to_close(*main_window); // the selection covers the Exit button
        else
            QVERIFY(press_button(app, ExitButton));
        // Sooner than the held answer's time-out or the 9 s wait.
        QVERIFY2(app.wait_exit(5000), app.std_err().constData());
        verify_clean_end(app);
        road_.mock().release();
        QVERIFY(text_files(app).isEmpty());
        QVERIFY(app.dialogs().isEmpty());
    }

    // Copied in the main window, then Exit: the clipboard manager took the
    // text over, so it is still there once the program has gone.
    void a_copy_just_before_exit_stays_on_the_clipboard()
    {
        QProcess manager;
        manager.start(QStringLiteral(QM_FAKE_CLIPBOARD_MANAGER), {});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += manager.readAllStandardOutput()).contains("ready\n"), 10000);

        road_.mock().set_answer(kFlash, text_answer("- Kept after Exit."));
        AppProcess app;
        const auto buttons = road_.start_and_select(app, kKey, kRegion);
        QCOMPARE(buttons.size(), 5);
        QTRY_VERIFY_WITH_TIMEOUT(!app.statuses().filter(QStringLiteral("Done")).isEmpty(), 15000);
        const QString text = QStringLiteral("- Kept after Exit.");
        QCOMPARE(main_text(app), text); // a Copy in the main window: the program owns the clipboard

        QVERIFY(press_button(app, ExitButton));
        QVERIFY2(app.wait_exit(10000), app.std_err().constData());
        verify_clean_end(app);
        QTRY_VERIFY_WITH_TIMEOUT((said += manager.readAllStandardOutput()).contains("saved"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), text, 5000);
        manager.kill();
        manager.waitForFinished();
    }
};

QM_E2E_MAIN(TestE2eExit)
#include "test_e2e_exit.moc"
