#include "app/app_texts.h"
#include "app/late_parts.h"
#include "app/main_window.h"
#include "capture/capture_texts.h"
#include "core/core_texts.h"
#include "core/error.h"
#include "overlay/overlay_placement.h"
#include "overlay/result_overlay.h"
#include "settings/settings_in_force.h"
#include "summary/summary_texts.h"
#include "tests/support/fake_simplify_steps.h"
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

#include <cstring>
#include <memory>

namespace {

const QString kAnsweredBy = QStringLiteral("gemini-9.1-flash");

// The explanation file is named with its folder.
QString done(const QString& txt)
{
    return user_text::explanation_saved(QDir::toNativeSeparators(QFileInfo(txt).absoluteFilePath()), kAnsweredBy);
}

QString txt_of(const QString& png)
{
    return png.chopped(4) + QStringLiteral(".txt");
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

Explanation complete(const QString& text)
{
    return Explanation{text, true, {}, kAnsweredBy};
}

// The steps of one test's jobs: the fakes, a recording overlay opener and the
// status line noted when the provider is asked.
struct Steps {
    std::shared_ptr<FakeScreenSource> screen = std::make_shared<FakeScreenSource>();
    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
    QStringList overlay_texts;
    QList<QPoint> overlay_points;
    QString overlay_error; // the opener throws this when set
    QString folder;

    SimplifySteps make()
    {
        SimplifySteps steps;
        steps.screen = screen;
        steps.provider = provider;
        steps.save_folder = [this] { return folder; };
        steps.show_overlay = [this](MainWindow&, const QString& text, QPoint at) -> ResultOverlay* {
            if (!overlay_error.isEmpty())
                throw QuillmereError(overlay_error);
            overlay_texts << text;
            overlay_points << at;
            return nullptr;
        };
        return steps;
    }
    RecordingRequest* request(int i = 0) const { return provider->requests.value(i); }
};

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

    void job_ends_data()
    {
        QTest::addColumn<QString>("selection"); // "region", or how it fails
        QTest::addColumn<bool>("png_blocked"); // the save folder cannot be made
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("end"); // "complete", "cut", "fail", or "" (not asked)
        QTest::addColumn<QString>("end_text"); // the explanation, the cut reason or the failure
        QTest::addColumn<bool>("overlay_fails");
        QTest::addColumn<QString>("status"); // DONE: saved, in the test's folder
        QTest::addColumn<QString>("box"); // empty: none
        QTest::addColumn<QStringList>("files"); // PNG, TXT: the screenshot's names
        QTest::addColumn<QString>("shown"); // the text area at the end

        const QString two_lines = QStringLiteral("Summary of it\nsecond line");
        QTest::newRow("success") << "region" << false << QStringList{"Summary", " of it\nsecond line"} << "complete"
                                 << two_lines << false << "DONE" << "" << QStringList{"PNG", "TXT"} << two_lines;
        QTest::newRow("Escape") << "cancel" << false << QStringList{} << "" << "" << false
                                << user_text::error_status(user_text::kCancelled) << user_text::kCancelled
                                << QStringList{} << "";
        QTest::newRow("selection time-out")
            << "timeout" << false << QStringList{} << "" << "" << false
            << user_text::error_status(user_text::kSelectionTimedOut) << user_text::kSelectionTimedOut
            << QStringList{} << "";
        const QString grab = QStringLiteral("Could not capture the screen: no display.");
        QTest::newRow("grab fails") << "grab" << false << QStringList{} << "" << "" << false
                                    << user_text::error_status(grab) << grab << QStringList{} << "";
        QTest::newRow("not an exception")
            << "other" << false << QStringList{} << "" << "" << false
            << user_text::error_status(user_text::kUnexpectedError) << user_text::kUnexpectedError << QStringList{}
            << "";
        QTest::newRow("PNG cannot be written") << "region" << true << QStringList{} << "" << "" << false << "PNGERR"
                                               << "PNGERR" << QStringList{"blocked"} << "";
        QTest::newRow("no API key") << "region" << false << QStringList{} << "fail" << user_text::kApiKeyMissing
                                    << false << user_text::error_status(user_text::kApiKeyMissing)
                                    << user_text::kApiKeyMissing << QStringList{"PNG"} << "";
        const QString both = "Both models failed.\nFlash-error: 503\nFlash-Lite-error: 503";
        QTest::newRow("both models fail, several lines")
            << "region" << false << QStringList{} << "fail" << both << false << user_text::error_status(both) << both
            << QStringList{"PNG"} << "";
        const QString reason = QStringLiteral("the service stopped (503)");
        QTest::newRow("cut after text: marked, said, not saved")
            << "region" << false << QStringList{"First.", " Second."} << "cut" << reason << false
            << user_text::cut_off_status(reason) << "" << QStringList{"PNG"}
            << "First. Second." + user_text::cut_off_mark(reason);
        QTest::newRow("result overlay fails: the file is still written")
            << "region" << false << QStringList{"All."} << "complete"
            << "All." << true << user_text::error_status("No screen for the overlay.") << "No screen for the overlay."
            << QStringList{"PNG", "TXT"} << "All.";
    }

    void job_ends()
    {
        QFETCH(QString, selection);
        QFETCH(bool, png_blocked);
        QFETCH(QStringList, pieces);
        QFETCH(QString, end);
        QFETCH(QString, end_text);
        QFETCH(bool, overlay_fails);
        QFETCH(QString, status);
        QFETCH(QString, box);
        QFETCH(QStringList, files);
        QFETCH(QString, shown);

        Steps steps;
        if (selection == "cancel")
            steps.screen->error = std::make_exception_ptr(SelectionCancelled(user_text::kCancelled));
        else if (selection == "timeout")
            steps.screen->error = std::make_exception_ptr(SelectionTimeout(user_text::kSelectionTimedOut));
        else if (selection == "grab")
            steps.screen->error =
                std::make_exception_ptr(QuillmereError(QStringLiteral("Could not capture the screen: no display.")));
        else if (selection == "other")
            steps.screen->error = std::make_exception_ptr(42);
        if (png_blocked) {
            QFile blocker(QStringLiteral("blocked"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            steps.folder = QStringLiteral("blocked/captures");
        }
        if (overlay_fails)
            steps.overlay_error = QStringLiteral("No screen for the overlay.");
        MainWindow app{steps.make()};
        MessageBoxSpy spy;

        app.start_simplify_job();
        QCOMPARE(status_line(app)->text(), user_text::kSelectArea);
        QCOMPARE(steps.provider->prepared, 1); // while the user selects
        QString png;
        if (!end.isEmpty()) {
            QTRY_VERIFY(steps.request());
            png = steps.request()->image_path;
            QCOMPARE(status_line(app)->text(), user_text::screenshot_saved(png));
            QCOMPARE(read_file(png).left(4), QByteArray("\x89PNG"));
            for (const QString& piece : pieces)
                emit steps.request()->text_arrived(piece);
            if (end == "fail")
                emit steps.request()->failed(end_text);
            else if (end == "cut")
                emit steps.request()->finished(Explanation{pieces.join(QString()), false, end_text, kAnsweredBy});
            else
                emit steps.request()->finished(complete(end_text));
        }
        if (status == "PNGERR") {
            QTRY_COMPARE(spy.boxes.size(), 1);
            QVERIFY2(spy.boxes[0].text.startsWith(QStringLiteral("Could not save the screenshot")),
                     qPrintable(spy.boxes[0].text));
            status = user_text::error_status(spy.boxes[0].text);
            box = spy.boxes[0].text;
        } else if (status == "DONE") {
            status = done(txt_of(png));
        }
        QTRY_COMPARE(status_line(app)->text(), status);
        if (!box.isEmpty())
            QTRY_COMPARE(spy.boxes.size(), 1);
        QTest::qWait(20); // a late box or frame would show now
        QCOMPARE(spy.boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) {
            QCOMPARE(spy.boxes[0].title, user_text::kMessageBoxTitle);
            QCOMPARE(spy.boxes[0].text, box);
            QCOMPARE(spy.boxes[0].icon, QMessageBox::Critical);
        }
        QCOMPARE(status_line(app)->text(), status);
        files.replaceInStrings(QStringLiteral("PNG"), png).replaceInStrings(QStringLiteral("TXT"), txt_of(png));
        QCOMPARE(folder_entries(), files);
        QCOMPARE(text_area(app)->toPlainText(), shown);
        const bool saved = files.contains(txt_of(png));
        if (saved)
            QCOMPARE(read_file(txt_of(png)), end_text.replace('\n', "\r\n").toUtf8());
        QCOMPARE(app.last_explanation_file(), saved ? std::optional<QString>(txt_of(png)) : std::nullopt);
        // The overlay opened at the first piece, at the region's corner + 20.
        const bool had_text = !pieces.isEmpty() || end == "complete";
        QCOMPARE(steps.overlay_texts.size(), had_text && !overlay_fails ? 1 : 0);
        if (!steps.overlay_texts.isEmpty()) {
            QCOMPARE(steps.overlay_texts[0], pieces.value(0, end_text));
            QCOMPARE(steps.overlay_points[0], QPoint(1901 + 20, 1060 + 20));
        }
        QVERIFY(app.findChildren<SimplifyJob*>().isEmpty()); // the job has ended
    }

    // A line the provider sends while it works (a rate limit's wait) shows at
    // once; the answering model is named when it is done.
    void provider_status_reaches_the_status_line()
    {
        Steps steps;
        MainWindow app{steps.make()};
        app.start_simplify_job();
        QTRY_VERIFY(steps.request());
        const QString png = steps.request()->image_path;
        emit steps.request()->status_changed(user_text::rate_limit_wait(2));
        QCOMPARE(status_line(app)->text(), user_text::rate_limit_wait(2));
        emit steps.request()->finished(complete(QStringLiteral("Answer.")));
        QTRY_COMPARE(status_line(app)->text(), done(txt_of(png)));
        QVERIFY(status_line(app)->text().startsWith(QStringLiteral("Done \u2713 gemini-9.1-flash \u00b7 Saved: ")));
    }

    void explanation_file_blocked_by_folder()
    {
        Steps steps;
        MainWindow app{steps.make()};
        app.show_explanation(QStringLiteral("earlier summary"), QStringLiteral("earlier.txt"));
        MessageBoxSpy spy;

        app.start_simplify_job();
        QTRY_VERIFY(steps.request());
        const QString png = steps.request()->image_path;
        QVERIFY(QDir().mkdir(txt_of(png)));
        emit steps.request()->finished(complete(QStringLiteral("Summary\nsecond line")));
        QTRY_COMPARE(spy.boxes.size(), 1);
        const QString message = spy.boxes[0].text;
        QVERIFY2(message.contains(txt_of(png)) && message.contains(QString::fromLocal8Bit(std::strerror(EISDIR))),
                 qPrintable(message));
        QCOMPARE(status_line(app)->text(), user_text::error_status(message));
        QCOMPARE(app.last_explanation_file(), std::optional<QString>("earlier.txt"));
        // The answer is not lost with its file: it is shown all the same.
        QCOMPARE(text_area(app)->toPlainText(), QStringLiteral("Summary\nsecond line"));
        QCOMPARE(steps.overlay_texts.size(), 1);
    }

    // The real overlay opens at the first piece and says it is writing while
    // the rest comes; Copy takes all that arrived, shown or not yet; the end
    // replaces the pieces, and the file follows only once the screen shows
    // the whole explanation.
    void streamed()
    {
        Steps steps;
        SimplifySteps real = steps.make();
        real.show_overlay = default_simplify_steps(late_parts).show_overlay;
        MainWindow app{real};
        app.show();

        app.start_simplify_job();
        QTRY_VERIFY(steps.request());
        RecordingRequest* request = steps.request();
        const QString png = request->image_path;
        emit request->text_arrived(QStringLiteral("First."));
        ResultOverlay* overlay = open_overlay(app);
        QVERIFY(overlay);
        QCOMPARE(overlay->content(), QStringLiteral("First."));
        QVERIFY(overlay->is_writing());
        QVERIFY(overlay->findChild<QLabel*>(QStringLiteral("writing"))->isVisible());
        QCOMPARE(text_area(app)->toPlainText(), QStringLiteral("First."));
        overlay->copy_to_clipboard();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("First."));

        // Pieces faster than frames: most wait for the next batch.
        QString whole = QStringLiteral("First.");
        for (int i = 0; i < 50; ++i) {
            const QString piece = QStringLiteral(" %1").arg(i);
            whole += piece;
            emit request->text_arrived(piece);
            if (i == 24) {
                overlay->copy_to_clipboard();
                QCOMPARE(QGuiApplication::clipboard()->text(), whole);
                QCOMPARE(overlay->content(), whole);
                QCOMPARE(text_area(app)->toPlainText(), whole);
            }
        }
        QTRY_COMPARE(text_area(app)->toPlainText(), whole);
        QCOMPARE(overlay->content(), whole);
        QCOMPARE(folder_entries(), QStringList{png});

        bool whole_on_screen = false;
        connect(request, &SummaryRequest::finished, this, [&] {
            whole_on_screen = text_area(app)->toPlainText() == whole + "." && overlay->content() == whole + "."
                && !overlay->is_writing();
        });
        emit request->finished(complete(whole + "."));
        QVERIFY(whole_on_screen);
        QTRY_COMPARE(status_line(app)->text(), done(txt_of(png)));
        QCOMPARE(read_file(txt_of(png)), (whole + ".").toUtf8());
    }

    void two_jobs_in_turn()
    {
        Steps steps;
        SimplifySteps real = steps.make();
        real.show_overlay = default_simplify_steps(late_parts).show_overlay;
        MainWindow app{real};

        app.start_simplify_job();
        QTRY_VERIFY(steps.request(0));
        const QString first_png = steps.request(0)->image_path;
        emit steps.request(0)->finished(complete(QStringLiteral("One.")));
        QTRY_COMPARE(status_line(app)->text(), done(txt_of(first_png)));
        const QPointer<ResultOverlay> first = open_overlay(app);
        QVERIFY(first);
        // The region's corner + 20, moved inside the (offscreen) screen.
        const QRect area = first->screen()->availableGeometry();
        const QSize size = first->size();
        QCOMPARE(first->pos(), fit_inside(QPoint(1901 + 20, 1060 + 20), size, area));

        app.start_simplify_job();
        QTRY_VERIFY(steps.request(1));
        const QString second_png = steps.request(1)->image_path;
        QVERIFY(second_png != first_png); // never the same file, even in the same second
        emit steps.request(1)->finished(complete(QStringLiteral("Two.")));
        QTRY_COMPARE(status_line(app)->text(), done(txt_of(second_png)));
        QCOMPARE(open_overlay(app)->content(), QStringLiteral("Two."));
        QCOMPARE(open_overlay(app)->pos(), fit_inside(QPoint(1902 + 20, 1060 + 20), size, area));
        QTRY_VERIFY(first.isNull() || !first->isVisible());
        QCOMPARE(app.last_explanation_file(), std::optional<QString>(txt_of(second_png)));
        QCOMPARE(read_file(txt_of(first_png)), QByteArray("One."));
        QCOMPARE(steps.provider->prepared, 2);
    }

    // The main window closed in each state: nothing is touched, nothing is
    // shown, the request is dropped.
    void main_window_gone_ends_job_quietly_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("selecting") << "selecting";
        QTest::newRow("asking") << "asking";
        QTest::newRow("writing") << "writing";
    }

    void main_window_gone_ends_job_quietly()
    {
        QFETCH(QString, when);
        Steps steps;
        steps.screen->hold = when == "selecting";
        auto* app = new MainWindow(steps.make());
        MessageBoxSpy spy;

        app->start_simplify_job();
        QPointer<RecordingRequest> request;
        if (when != "selecting") {
            QTRY_VERIFY(steps.request());
            request = steps.request();
            if (when == "writing")
                emit request->text_arrived(QStringLiteral("First."));
        }
        delete app;
        QVERIFY(request.isNull());
        steps.screen->release();
        QTest::qWait(50);
        QVERIFY(spy.boxes.isEmpty());
        QCOMPARE(steps.provider->requests.size(), when == "selecting" ? 0 : 1);
        // A selection that ends after the window: no screenshot is written for nobody.
        QCOMPARE(folder_entries().size(), when == "selecting" ? 0 : 1);
    }

    void settings_window_lists_through_the_provider()
    {
        auto provider = std::make_shared<RecordingProvider>();
        provider->models = ModelList{{QStringLiteral("gemini-9.1-flash")}, QString()};
        const ModelLister lister = model_lister(provider);
        ModelList got;
        lister(QStringLiteral("AIza-field-key"), [&got](const ModelList& list) { got = list; });
        QCOMPARE(provider->listed_keys, QStringList{"AIza-field-key"});
        QCOMPARE(got.names, QStringList{"gemini-9.1-flash"});
        QVERIFY(got.error.isEmpty());
        QVERIFY(!model_lister(nullptr));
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
};

QTEST_MAIN(TestSimplifyJob)
#include "test_simplify_job.moc"
