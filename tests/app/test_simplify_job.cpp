#include "app/error.h"
#include "app/quillmere_app.h"
#include "app/run_on_ui_thread.h"
#include "overlay/result_overlay.h"
#include "tests/support/message_box_spy.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

const QString kSelect = QStringLiteral("Select area\u2026 (press Enter to confirm, Esc to cancel)");
QString sending(const QString& png) { return QStringLiteral("Screenshot saved \u2192 %1. Sending to Gemini\u2026").arg(png); }
QString done(const QString& txt) { return QStringLiteral("Done \u2713  Saved: %1").arg(txt); }

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Throws what a step of the given kind would.
[[noreturn]] void raise(const QString& kind, const QString& message)
{
    if (kind == "std")
        throw std::runtime_error(message.toStdString());
    if (kind == "not an exception")
        throw 42;
    throw QuillmereError(message);
}

// Fake outside steps for the jobs of one main window. Each step notes the
// status line at the moment it is called; shared with the job threads, which
// may outlive a failed test.
struct Probe {
    QuillmereApp* app = nullptr;
    std::mutex lock;
    QStringList trace;
    QStringList overlay_texts;
    QList<QPoint> overlay_points;
    std::atomic<int> screenshots{0};

    // Failure injection: the step that throws, and what.
    QString fail_step, kind, message;

    // When set, the first screenshot waits until release() is called.
    bool hold_first = false;
    std::promise<void> gate;
    std::shared_future<void> gate_open = gate.get_future().share();

    ~Probe() { release(); }
    void release()
    {
        std::lock_guard guard(lock);
        if (hold_first) {
            hold_first = false;
            gate.set_value();
        }
    }

    void note(const QString& step) // job thread or UI thread
    {
        QString status;
        run_on_ui_thread([&] { status = app->status->text(); });
        std::lock_guard guard(lock);
        trace << step + ": " + status;
    }
    QStringList trace_now()
    {
        std::lock_guard guard(lock);
        return trace;
    }
    int overlays()
    {
        std::lock_guard guard(lock);
        return overlay_texts.size();
    }
};

// Puts fakes into `app`: screenshots "shot_<n>.png" (written to the working
// folder) anchored at (1900 + n, 1060), summaries "Summary of <png>\nsecond line".
std::shared_ptr<Probe> install_fakes(QuillmereApp& app)
{
    auto probe = std::make_shared<Probe>();
    probe->app = &app;
    app._simplify_steps.take_screenshot = [probe]() -> ScreenshotFile {
        probe->note("screenshot");
        const int n = ++probe->screenshots; // counted once noted: the test may then drop the window
        bool wait;
        {
            std::lock_guard guard(probe->lock);
            wait = n == 1 && probe->hold_first;
        }
        if (wait)
            probe->gate_open.wait();
        if (probe->fail_step == "screenshot")
            raise(probe->kind, probe->message);
        const QString png = QStringLiteral("shot_%1.png").arg(n);
        QFile file(png);
        if (!file.open(QIODevice::WriteOnly) || file.write("\x89PNG") != 4)
            throw QuillmereError("fake PNG not written");
        return {png, 1900 + n, 1060};
    };
    app._simplify_steps.summarize = [probe](const QString& png) {
        probe->note("summarize");
        if (probe->fail_step == "summarize")
            raise(probe->kind, probe->message);
        return QStringLiteral("Summary of %1\nsecond line").arg(png);
    };
    app._simplify_steps.show_overlay = [probe](QuillmereApp&, const QString& summary, int x, int y) {
        probe->note("overlay");
        if (probe->fail_step == "overlay")
            raise(probe->kind, probe->message);
        std::lock_guard guard(probe->lock);
        probe->overlay_texts << summary;
        probe->overlay_points << QPoint(x, y);
    };
    return probe;
}

} // namespace

class TestSimplifyJob : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString start_dir_ = QDir::currentPath();

    QStringList folder_entries() const { return QDir(dir_->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(dir_->path()));
    }

    void cleanup()
    {
        QDir::setCurrent(start_dir_);
        dir_.reset();
    }

    void success_shows_result()
    {
        QuillmereApp app;
        auto probe = install_fakes(app);
        QFile old("shot_1.txt"); // an earlier, longer file of the same name is replaced
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500, 'x'));
        old.close();

        app.on_simplify();
        QTRY_COMPARE(probe->overlays(), 1);

        QCOMPARE(probe->trace_now(), (QStringList{"screenshot: " + kSelect, "summarize: " + sending("shot_1.png"),
                                                  "overlay: " + done("shot_1.txt")}));
        QCOMPARE(app.status->text(), done("shot_1.txt"));
        QCOMPARE(read_file("shot_1.txt"), QByteArray("Summary of shot_1.png\r\nsecond line"));
        QCOMPARE(app.last_summary_file, std::optional<QString>("shot_1.txt"));
        QCOMPARE(app.text->toPlainText(), QStringLiteral("Summary of shot_1.png\nsecond line"));
        // Anchor plus 20 each way, even past the screen's corner.
        QCOMPARE(probe->overlay_points, QList<QPoint>{QPoint(1901 + 20, 1060 + 20)});
        QCOMPARE(probe->overlay_texts, QStringList{"Summary of shot_1.png\nsecond line"});
    }

    void failure_is_reported_data()
    {
        QTest::addColumn<QString>("fail_step");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("trace");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("shown"); // the box's text, after "Error: " in the status

        const QString select = "screenshot: " + kSelect;
        const QString sent = "summarize: " + sending("shot_1.png");
        QTest::newRow("Escape") << "screenshot" << "quillmere" << "Geannuleerd (Esc)." << QStringList{select}
                                << QStringList{} << "Geannuleerd (Esc).";
        QTest::newRow("selection time-out") << "screenshot" << "quillmere" << "Timeout bij selecteren."
                                            << QStringList{select} << QStringList{} << "Timeout bij selecteren.";
        QTest::newRow("capture fails") << "screenshot" << "quillmere" << "Could not write shot.png: No space left on device"
                                       << QStringList{select} << QStringList{}
                                       << "Could not write shot.png: No space left on device";
        QTest::newRow("no API key") << "summarize" << "quillmere" << "GEMINI_API_KEY ontbreekt in .env"
                                    << QStringList{select, sent} << QStringList{"shot_1.png"}
                                    << "GEMINI_API_KEY ontbreekt in .env";
        const QString both = "Both models failed.\n- gemini-2.5-flash: HTTP 503\n- gemini-2.5-pro: HTTP 503";
        QTest::newRow("both models fail, several lines")
            << "summarize" << "quillmere" << both << QStringList{select, sent} << QStringList{"shot_1.png"} << both;
        QTest::newRow("other standard error") << "summarize" << "std" << "bad_function_call"
                                              << QStringList{select, sent} << QStringList{"shot_1.png"}
                                              << "bad_function_call";
        QTest::newRow("not an exception") << "screenshot" << "not an exception" << "" << QStringList{select}
                                          << QStringList{} << "Unexpected error.";
        QTest::newRow("result overlay fails")
            << "overlay" << "quillmere" << "No screen for the overlay."
            << QStringList{select, sent, "overlay: " + done("shot_1.txt")} << QStringList{"shot_1.png", "shot_1.txt"}
            << "No screen for the overlay.";
    }

    void failure_is_reported()
    {
        QFETCH(QString, fail_step);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QStringList, trace);
        QFETCH(QStringList, files);
        QFETCH(QString, shown);

        QuillmereApp app;
        auto probe = install_fakes(app);
        probe->fail_step = fail_step;
        probe->kind = kind;
        probe->message = message;
        MessageBoxSpy spy;

        app.on_simplify();
        QTRY_COMPARE(spy.boxes.size(), 1);
        QCOMPARE(spy.boxes[0].title, QStringLiteral("Quillmere"));
        QCOMPARE(spy.boxes[0].text, shown);
        QCOMPARE(spy.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(app.status->text(), "Error: " + shown);
        QCOMPARE(probe->trace_now(), trace);
        QCOMPARE(folder_entries(), files);
        // Steps before the failure stay done; those after it never ran.
        const bool file_written = files.contains("shot_1.txt");
        QCOMPARE(app.last_summary_file.has_value(), file_written);
        QCOMPARE(app.text->toPlainText().isEmpty(), !file_written);
        QCOMPARE(probe->overlays(), 0);
    }

    void summary_file_blocked_by_folder()
    {
        QuillmereApp app;
        auto probe = install_fakes(app);
        app.last_summary_file = QStringLiteral("earlier.txt");
        app.text->setPlainText(QStringLiteral("earlier summary"));
        QVERIFY(QDir().mkdir("shot_1.txt"));
        MessageBoxSpy spy;

        app.on_simplify();
        QTRY_COMPARE(spy.boxes.size(), 1);
        const QString message = spy.boxes[0].text;
        QVERIFY2(message.contains("shot_1.txt") && message.contains(QString::fromLocal8Bit(std::strerror(EISDIR))),
                 qPrintable(message));
        QCOMPARE(app.status->text(), "Error: " + message);
        QCOMPARE(read_file("shot_1.png"), QByteArray("\x89PNG"));
        QCOMPARE(app.last_summary_file, std::optional<QString>("earlier.txt"));
        QCOMPARE(app.text->toPlainText(), QStringLiteral("earlier summary"));
        QCOMPARE(probe->overlays(), 0);
    }

    void two_jobs_side_by_side()
    {
        QuillmereApp app;
        auto probe = install_fakes(app);
        probe->hold_first = true;

        app.on_simplify();
        QTRY_COMPARE(probe->screenshots.load(), 1);
        app.on_simplify(); // not queued behind the first, which still selects
        QTRY_COMPARE(probe->overlays(), 1);
        QCOMPARE(app.last_summary_file, std::optional<QString>("shot_2.txt"));

        probe->release();
        QTRY_COMPARE(probe->overlays(), 2);
        QCOMPARE(probe->overlay_texts, (QStringList{"Summary of shot_2.png\nsecond line", "Summary of shot_1.png\nsecond line"}));
        QCOMPARE(app.last_summary_file, std::optional<QString>("shot_1.txt"));
        QCOMPARE(app.text->toPlainText(), QStringLiteral("Summary of shot_1.png\nsecond line"));
        QCOMPARE(app.status->text(), done("shot_1.txt"));
        QCOMPARE(read_file("shot_2.txt"), QByteArray("Summary of shot_2.png\r\nsecond line"));
    }

    void real_overlay_replaced_by_next_job()
    {
        QuillmereApp app;
        auto probe = install_fakes(app);
        app._simplify_steps.show_overlay = default_simplify_steps().show_overlay;

        app.on_simplify();
        QTRY_VERIFY(app._last_overlay && app._last_overlay->content() == "Summary of shot_1.png\nsecond line");
        const QPointer<ResultOverlay> first = app._last_overlay;
        QCOMPARE(first->pos(), QPoint(1901 + 20, 1060 + 20));

        app.on_simplify();
        QTRY_VERIFY(app._last_overlay && app._last_overlay->content() == "Summary of shot_2.png\nsecond line");
        QCOMPARE(app._last_overlay->pos(), QPoint(1902 + 20, 1060 + 20));
        QTRY_VERIFY(first.isNull() || !first->isVisible());
    }

    void main_window_gone_ends_job_quietly()
    {
        auto* app = new QuillmereApp();
        auto probe = install_fakes(*app);
        probe->hold_first = true;
        MessageBoxSpy spy;

        app->on_simplify();
        QTRY_COMPARE(probe->screenshots.load(), 1);
        delete app;
        probe->release();
        // The job has ended once it has dropped its copy of the fakes.
        QTRY_COMPARE(probe.use_count(), 1L);
        QVERIFY(spy.boxes.isEmpty());
        QCOMPARE(probe->trace_now(), QStringList{"screenshot: " + kSelect});
    }
};

QTEST_MAIN(TestSimplifyJob)
#include "test_simplify_job.moc"
