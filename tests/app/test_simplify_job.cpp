#include "app/app_texts.h"
#include "app/main_window.h"
#include "capture/capture_texts.h"
#include "core/core_texts.h"
#include "core/error.h"
#include "core/run_on_ui_thread.h"
#include "overlay/overlay_placement.h"
#include "overlay/result_overlay.h"
#include "settings/settings_in_force.h"
#include "summary/summary_texts.h"
#include "tests/support/message_box_spy.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

const QString kSelect = user_text::kSelectArea;
QString sending(const QString& png)
{
    return user_text::screenshot_saved(png);
}
const QString kAnsweredBy = QStringLiteral("gemini-9.1-flash");
// The explanation file is named with its folder.
QString done(const QString& txt)
{
    return user_text::explanation_saved(QDir::toNativeSeparators(QFileInfo(txt).absoluteFilePath()), kAnsweredBy);
}

QLabel* status_line(MainWindow& app)
{
    return app.findChild<QLabel*>(QStringLiteral("status"));
}

QPlainTextEdit* text_area(MainWindow& app)
{
    return app.findChild<QPlainTextEdit*>(QStringLiteral("text"));
}

// The overlay the main window shows now.
ResultOverlay* open_overlay(MainWindow& app)
{
    for (auto* o : app.findChildren<ResultOverlay*>())
        if (o->is_open())
            return o;
    return nullptr;
}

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
    MainWindow* app = nullptr;
    std::mutex lock;
    QStringList trace;
    QStringList overlay_texts;
    QList<QPoint> overlay_points;
    std::atomic<int> screenshots{0};

    // Failure injection: the step that throws, and what.
    QString fail_step, kind, message;

    // When set, summarize shows this in the status line before it answers.
    QString progress;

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
        run_on_ui_thread([&] { status = status_line(*app)->text(); });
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

// Fake steps noting into `probe`: screenshots "shot_<n>.png" (written to the
// working folder) anchored at (1900 + n, 1060), summaries "Summary of
// <png>\nsecond line". Set probe->app before the first job starts.
SimplifySteps fake_steps(const std::shared_ptr<Probe>& probe)
{
    SimplifySteps steps;
    steps.take_screenshot = [probe]() -> ScreenshotFile {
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
        return {png, QPoint(1900 + n, 1060)};
    };
    steps.summarize = [probe](const QString& png, const std::function<void(const QString&)>&,
                              const std::function<void(const QString&)>& status) {
        probe->note("summarize");
        if (!probe->progress.isEmpty()) {
            status(probe->progress);
            probe->note("progress");
        }
        if (probe->fail_step == "summarize")
            raise(probe->kind, probe->message);
        return Explanation{QStringLiteral("Summary of %1\nsecond line").arg(png), true, {}, kAnsweredBy};
    };
    steps.show_overlay = [probe](MainWindow&, const QString& text, QPoint at) -> ResultOverlay* {
        probe->note("overlay");
        if (probe->fail_step == "overlay")
            raise(probe->kind, probe->message);
        std::lock_guard guard(probe->lock);
        probe->overlay_texts << text;
        probe->overlay_points << at;
        return nullptr;
    };
    return steps;
}

} // namespace

class TestSimplifyJob : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString start_dir_ = QDir::currentPath();

    QStringList folder_entries() const
    {
        return QDir(dir_->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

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
        auto probe = std::make_shared<Probe>();
        MainWindow app{fake_steps(probe)};
        probe->app = &app;
        QFile old("shot_1.txt"); // an earlier, longer file of the same name is replaced
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500, 'x'));
        old.close();

        app.start_simplify_job();
        QTRY_COMPARE(probe->overlays(), 1);
        // The file follows the screen.
        QTRY_COMPARE(status_line(app)->text(), done("shot_1.txt"));

        QCOMPARE(probe->trace_now(),
                 (QStringList{"screenshot: " + kSelect, "summarize: " + sending("shot_1.png"),
                              "overlay: " + sending("shot_1.png")})); // the screen before the file
        QCOMPARE(status_line(app)->text(), done("shot_1.txt"));
        QCOMPARE(read_file("shot_1.txt"), QByteArray("Summary of shot_1.png\r\nsecond line"));
        QCOMPARE(app.last_explanation_file(), std::optional<QString>("shot_1.txt"));
        QCOMPARE(text_area(app)->toPlainText(), QStringLiteral("Summary of shot_1.png\nsecond line"));
        // Anchor plus 20 each way, even past the screen's corner.
        QCOMPARE(probe->overlay_points, QList<QPoint>{QPoint(1901 + 20, 1060 + 20)});
        QCOMPARE(probe->overlay_texts, QStringList{"Summary of shot_1.png\nsecond line"});
    }

    // A line the request sends while it runs (a rate limit's wait) shows at
    // once; the answering model is named when it is done.
    void summary_progress_reaches_the_status_line()
    {
        auto probe = std::make_shared<Probe>();
        probe->progress = user_text::rate_limit_wait(2);
        MainWindow app{fake_steps(probe)};
        probe->app = &app;
        app.start_simplify_job();
        QTRY_COMPARE(probe->overlays(), 1);
        QTRY_COMPARE(status_line(app)->text(), done("shot_1.txt"));
        QCOMPARE(
            probe->trace_now(),
            (QStringList{"screenshot: " + kSelect, "summarize: " + sending("shot_1.png"),
                         "progress: " + user_text::rate_limit_wait(2), "overlay: " + user_text::rate_limit_wait(2)}));
        QVERIFY(done("shot_1.txt").startsWith(QStringLiteral("Done \u2713 gemini-9.1-flash \u00b7 Saved: ")));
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
        QTest::newRow("Escape") << "screenshot"
                                << "quillmere" << user_text::kCancelled << QStringList{select} << QStringList{}
                                << user_text::kCancelled;
        QTest::newRow("selection time-out") << "screenshot"
                                            << "quillmere" << user_text::kSelectionTimedOut << QStringList{select}
                                            << QStringList{} << user_text::kSelectionTimedOut;
        QTest::newRow("capture fails") << "screenshot"
                                       << "quillmere"
                                       << "Could not write shot.png: No space left on device" << QStringList{select}
                                       << QStringList{} << "Could not write shot.png: No space left on device";
        QTest::newRow("no API key") << "summarize"
                                    << "quillmere" << user_text::kApiKeyMissing << QStringList{select, sent}
                                    << QStringList{"shot_1.png"} << user_text::kApiKeyMissing;
        const QString both = "Both models failed.\nFlash-error: 503\nFlash-Lite-error: 503";
        QTest::newRow("both models fail, several lines")
            << "summarize"
            << "quillmere" << both << QStringList{select, sent} << QStringList{"shot_1.png"} << both;
        QTest::newRow("other standard error")
            << "summarize"
            << "std"
            << "bad_function_call" << QStringList{select, sent} << QStringList{"shot_1.png"} << "bad_function_call";
        QTest::newRow("not an exception") << "screenshot"
                                          << "not an exception"
                                          << "" << QStringList{select} << QStringList{} << user_text::kUnexpectedError;
        QTest::newRow("result overlay fails")
            << "overlay"
            << "quillmere"
            << "No screen for the overlay." << QStringList{select, sent, "overlay: " + sending("shot_1.png")}
            << QStringList{"shot_1.png", "shot_1.txt"} << "No screen for the overlay.";
    }

    void failure_is_reported()
    {
        QFETCH(QString, fail_step);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QStringList, trace);
        QFETCH(QStringList, files);
        QFETCH(QString, shown);
        trace.replaceInStrings(QStringLiteral("DONE"), done(QStringLiteral("shot_1.txt"))); // in the test's folder

        auto probe = std::make_shared<Probe>();
        MainWindow app{fake_steps(probe)};
        probe->app = &app;
        probe->fail_step = fail_step;
        probe->kind = kind;
        probe->message = message;
        MessageBoxSpy spy;

        app.start_simplify_job();
        QTRY_COMPARE(spy.boxes.size(), 1);
        QCOMPARE(spy.boxes[0].title, user_text::kMessageBoxTitle);
        QCOMPARE(spy.boxes[0].text, shown);
        QCOMPARE(spy.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(status_line(app)->text(), user_text::error_status(shown));
        QCOMPARE(probe->trace_now(), trace);
        QCOMPARE(folder_entries(), files);
        // Steps before the failure stay done; those after it never ran.
        const bool file_written = files.contains("shot_1.txt");
        QCOMPARE(app.last_explanation_file().has_value(), file_written);
        QCOMPARE(text_area(app)->toPlainText().isEmpty(), !file_written);
        QCOMPARE(probe->overlays(), 0);
    }

    void explanation_file_blocked_by_folder()
    {
        auto probe = std::make_shared<Probe>();
        MainWindow app{fake_steps(probe)};
        probe->app = &app;
        app.show_explanation(QStringLiteral("earlier summary"), QStringLiteral("earlier.txt"));
        QVERIFY(QDir().mkdir("shot_1.txt"));
        MessageBoxSpy spy;

        app.start_simplify_job();
        QTRY_COMPARE(spy.boxes.size(), 1);
        const QString message = spy.boxes[0].text;
        QVERIFY2(message.contains("shot_1.txt") && message.contains(QString::fromLocal8Bit(std::strerror(EISDIR))),
                 qPrintable(message));
        QCOMPARE(status_line(app)->text(), user_text::error_status(message));
        QCOMPARE(read_file("shot_1.png"), QByteArray("\x89PNG"));
        QCOMPARE(app.last_explanation_file(), std::optional<QString>("earlier.txt"));
        // The answer is not lost with its file: it is shown all the same.
        QCOMPARE(text_area(app)->toPlainText(), QStringLiteral("Summary of shot_1.png\nsecond line"));
        QCOMPARE(probe->overlays(), 1);
    }

    void two_jobs_side_by_side()
    {
        auto probe = std::make_shared<Probe>();
        MainWindow app{fake_steps(probe)};
        probe->app = &app;
        probe->hold_first = true;

        app.start_simplify_job();
        QTRY_COMPARE(probe->screenshots.load(), 1);
        app.start_simplify_job(); // not queued behind the first, which still selects
        QTRY_COMPARE(probe->overlays(), 1);
        QTRY_COMPARE(app.last_explanation_file(), std::optional<QString>("shot_2.txt"));

        probe->release();
        QTRY_COMPARE(probe->overlays(), 2);
        QTRY_COMPARE(app.last_explanation_file(), std::optional<QString>("shot_1.txt"));
        QCOMPARE(probe->overlay_texts,
                 (QStringList{"Summary of shot_2.png\nsecond line", "Summary of shot_1.png\nsecond line"}));
        QCOMPARE(app.last_explanation_file(), std::optional<QString>("shot_1.txt"));
        QCOMPARE(text_area(app)->toPlainText(), QStringLiteral("Summary of shot_1.png\nsecond line"));
        QCOMPARE(status_line(app)->text(), done("shot_1.txt"));
        QCOMPARE(read_file("shot_2.txt"), QByteArray("Summary of shot_2.png\r\nsecond line"));
    }

    void streamed_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("shown"); // at the end, overlay and main window
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("files");

        QTest::newRow("complete: saved") << true << "First. Second." << QString() // Done, in the test's folder
                                         << QStringList{"shot_1.png", "shot_1.txt"};
        QTest::newRow("cut: marked, status says so, nothing saved")
            << false << "First. Second." + user_text::cut_off_mark("the service stopped (503)")
            << user_text::cut_off_status("the service stopped (503)") << QStringList{"shot_1.png"};
    }

    // The overlay opens at the first piece and says it is writing while the
    // rest waits; Copy takes what arrived; the end replaces the pieces.
    void streamed()
    {
        QFETCH(bool, complete);
        QFETCH(QString, shown);
        QFETCH(QString, status);
        QFETCH(QStringList, files);
        if (status.isEmpty())
            status = done(QStringLiteral("shot_1.txt"));

        auto probe = std::make_shared<Probe>();
        SimplifySteps steps = fake_steps(probe);
        steps.show_overlay = default_simplify_steps().show_overlay;
        auto rest = std::make_shared<std::promise<void>>();
        std::shared_future<void> rest_sent = rest->get_future().share();
        steps.summarize = [rest_sent, complete](const QString&, const std::function<void(const QString&)>& on_text,
                                                const std::function<void(const QString&)>&) {
            on_text(QStringLiteral("First."));
            rest_sent.wait();
            on_text(QStringLiteral(" Second."));
            return complete ? Explanation{"First. Second.", true, {}, kAnsweredBy}
                            : Explanation{"First. Second.", false, "the service stopped (503)", kAnsweredBy};
        };
        MainWindow app{steps};
        probe->app = &app;

        app.start_simplify_job();
        QTRY_VERIFY(open_overlay(app));
        ResultOverlay* overlay = open_overlay(app);
        QCOMPARE(overlay->content(), QStringLiteral("First."));
        QVERIFY(overlay->is_writing());
        QVERIFY(overlay->findChild<QLabel*>(QStringLiteral("writing"))->isVisible());
        QCOMPARE(text_area(app)->toPlainText(), QStringLiteral("First."));
        overlay->copy_to_clipboard();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("First."));
        QCOMPARE(folder_entries(), QStringList{"shot_1.png"});

        rest->set_value();
        QTRY_COMPARE(status_line(app)->text(), status);
        QCOMPARE(overlay->content(), shown);
        QVERIFY(!overlay->is_writing());
        QCOMPARE(text_area(app)->toPlainText(), shown);
        QCOMPARE(folder_entries(), files);
        QCOMPARE(app.last_explanation_file().has_value(), complete);
    }

    void real_overlay_replaced_by_next_job()
    {
        auto probe = std::make_shared<Probe>();
        SimplifySteps steps = fake_steps(probe);
        steps.show_overlay = default_simplify_steps().show_overlay;
        MainWindow app{steps};
        probe->app = &app;

        app.start_simplify_job();
        QTRY_VERIFY(open_overlay(app) && open_overlay(app)->content() == "Summary of shot_1.png\nsecond line");
        QTRY_COMPARE(status_line(app)->text(), done("shot_1.txt"));
        const QPointer<ResultOverlay> first = open_overlay(app);
        // The region's corner + 20, moved inside the (offscreen) screen.
        const QRect area = first->screen()->availableGeometry();
        const QSize size = first->size();
        QCOMPARE(first->pos(), fit_inside(QPoint(1901 + 20, 1060 + 20), size, area));

        app.start_simplify_job();
        QTRY_VERIFY(open_overlay(app) && open_overlay(app)->content() == "Summary of shot_2.png\nsecond line");
        QCOMPARE(open_overlay(app)->pos(), fit_inside(QPoint(1902 + 20, 1060 + 20), size, area));
        QTRY_VERIFY(first.isNull() || !first->isVisible());
        QTRY_COMPARE(status_line(app)->text(), done("shot_2.txt"));
    }

    void default_steps_read_the_settings_data()
    {
        QTest::addColumn<bool>("key_set");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("key unset") << false << QByteArray();
        QTest::newRow("key empty") << true << QByteArray();
        QTest::newRow("blanks only, not trimmed") << true << QByteArray("  ");
        QTest::newRow("a key") << true << QByteArray("AIza+Sy/Key");
    }

    void default_steps_read_the_settings()
    {
        QFETCH(bool, key_set);
        QFETCH(QByteArray, key);
        SettingValues values;
        if (key_set)
            values.set("GEMINI_API_KEY", QString::fromLatin1(key), SettingSource::UserFile);
        values.set("GOOGLE_GEMINI_BASE_URL", QStringLiteral("https://127.0.0.1:8443/base"), SettingSource::Environment);
        values.set("SSL_CERT_FILE", QStringLiteral("/etc/quillmere/ca.pem"), SettingSource::FolderFile);
        set_settings_in_force(values);
        const SummarySettings settings = summary_settings_in_force();
        set_settings_in_force({});
        QCOMPARE(settings.api_key, QString::fromLatin1(key));
        QCOMPARE(settings.base_url, QStringLiteral("https://127.0.0.1:8443/base"));
        QCOMPARE(settings.ca_bundle_path, QStringLiteral("/etc/quillmere/ca.pem"));
        QCOMPARE(settings.first_model, QStringLiteral("gemini-flash-latest"));
        QCOMPARE(settings.fallback_model, QStringLiteral("gemini-flash-lite-latest"));
        QCOMPARE(settings.timeout_ms, 60000);
    }

    void main_window_gone_ends_job_quietly()
    {
        auto probe = std::make_shared<Probe>();
        auto* app = new MainWindow(fake_steps(probe));
        probe->app = app;
        probe->hold_first = true;
        MessageBoxSpy spy;

        app->start_simplify_job();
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
