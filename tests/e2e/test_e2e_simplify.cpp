// The whole road as a user lives it: the button, the selection, the capture,
// the request to a local HTTPS stand-in of the Gemini API, the files, the
// status line, the error box and the result overlay.

#include "app/app_texts.h"
#include "capture/capture_texts.h"
#include "overlay/overlay_texts.h"
#include "pattern_window.h"
#include "road.h"
#include "settings/settings_texts.h"
#include "summary/summary_texts.h"
#include "tests/support/gemini_mock.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const QString kSelectArea = user_text::kSelectArea;
const QString kFlash = QStringLiteral("gemini-flash-latest");
const QString kPro = QStringLiteral("gemini-flash-lite-latest");
const QString kKey = QStringLiteral("e2e-key_123");

// Where the user drags: clear of the main window, over the pattern.
const QRect kRegion(760, 420, 400, 300);

MockAnswer success(const QString& json_text)
{
    return text_answer(json_text.toUtf8());
}

QStringList files_in(const AppProcess& app, const QString& pattern)
{
    return QDir(app.workdir.path()).entryList({pattern}, QDir::Files, QDir::Name);
}

} // namespace

class TestE2eSimplify : public QObject {
    Q_OBJECT

    Road road_;

    // Starts the program against the stand-in; its buttons, clear of the region.
    QList<QPoint> start(AppProcess& app, bool with_key = true)
    {
        return road_.start(app, with_key ? kKey : QString(), kRegion);
    }

    // The same, then one selection of the region.
    QList<QPoint> start_and_select(AppProcess& app) { return road_.start_and_select(app, kKey, kRegion); }

private slots:
    void initTestCase() { QVERIFY2(road_.set_up(PatternLook::Blocks, kRegion), qPrintable(road_.error())); }
    void init() { QVERIFY2(road_.open_stand_in(), qPrintable(road_.error())); }
    void cleanup() { road_.close_stand_in(); }

    void success_shows_and_saves_the_summary()
    {
        road_.mock().set_answer(kFlash, success(QStringLiteral("- First line.\\n- Second line.\\n")));
        AppProcess app;
        const auto buttons = start_and_select(app);
        QCOMPARE(buttons.size(), 5);

        const QString png = wait_saved_png(app);
        QVERIFY(!png.isEmpty());
        QVERIFY2(QRegularExpression(QStringLiteral("^screenshot_\\d{8}_\\d{6}\\.png$")).match(png).hasMatch(),
                 qPrintable(png));
        const QString txt = png.chopped(4) + QStringLiteral(".txt");
        const QString done = user_text::explanation_saved(app.file_path(txt), kFlash);
        QVERIFY(app.wait_status(done));
        QCOMPARE(app.statuses(), (QStringList{kSelectArea, user_text::screenshot_saved(png), done}));

        // With no model settings, one streamed request to the default alias;
        // the key in the header, in no address.
        QCOMPARE(road_.mock().request_count(), 1);
        const MockRequest request = road_.mock().requests().first();
        QCOMPARE(request.model(), kFlash);
        QVERIFY(request.is_stream());
        QCOMPARE(request.header("x-goog-api-key"), kKey.toUtf8());
        QCOMPARE(road_.mock().key_leaks(), 0);

        // The files: the PNG of the dragged size, the text with CR LF ends.
        QCOMPARE(QImage(app.file_path(png)).size(), kRegion.size());
        QCOMPARE(read_file(app.file_path(txt)), QByteArray("- First line.\r\n- Second line."));

        // The result overlay, 20 px right of and below the region's corner;
        // too wide to fit there on the 1280-px screen, it moves left just enough.
        const auto overlay = wait_window(kResultTitle, 10000, app.pid());
        QVERIFY(overlay);
        const auto placed = [&] {
            const QRect geometry = window_geometry(*overlay);
            return geometry.topLeft()
                == QPoint(std::min(kRegion.left() + 20, 1280 - geometry.width()), kRegion.top() + 20);
        };
        QTRY_VERIFY2(
            placed(),
            qPrintable(QStringLiteral("%1,%2").arg(window_geometry(*overlay).x()).arg(window_geometry(*overlay).y())));
        QTRY_VERIFY(net_wm_state(*overlay).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));

        QCOMPARE(main_text(app), QStringLiteral("- First line.\n- Second line."));
        QVERIFY(app.std_out().isEmpty()); // no fall-back
        QVERIFY(app.dialogs().isEmpty());
    }

    // The overlay opens with the first piece while the stand-in still holds
    // back the rest; the file comes only with the whole explanation.
    void overlay_shows_the_first_piece_while_the_rest_is_held()
    {
        MockAnswer held;
        held.pieces = stream_pieces({"- First piece.", "\\n- Second piece."});
        held.hold_from = 1;
        road_.mock().set_answer(kFlash, held);
        AppProcess app;
        const auto buttons = start_and_select(app);
        QCOMPARE(buttons.size(), 5);

        QVERIFY(wait_window(kResultTitle, 10000, app.pid()));
        // The status lines come through the program's standard error, which
        // may reach this test after the X server has shown the overlay.
        const QString png = wait_saved_png(app);
        QVERIFY(!png.isEmpty());
        QCOMPARE(main_text(app), QStringLiteral("- First piece."));
        QCOMPARE(app.statuses().last(), user_text::screenshot_saved(png));
        QVERIFY(files_in(app, QStringLiteral("*.txt")).isEmpty());

        road_.mock().release();
        const QString txt = png.chopped(4) + QStringLiteral(".txt");
        QVERIFY(app.wait_status(user_text::explanation_saved(app.file_path(txt), QStringLiteral("gemini-3.6-flash"))));
        QCOMPARE(read_file(app.file_path(txt)), QByteArray("- First piece.\r\n- Second piece."));
        QCOMPARE(main_text(app), QStringLiteral("- First piece.\n- Second piece."));
    }

    // An error after text: the text stays, marked as cut, no file, no
    // fall-back, and the status line says so.
    void error_mid_stream_keeps_the_text_marked_as_cut()
    {
        MockAnswer cut;
        cut.pieces = {"data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"- Kept text.\"}]}}]}\r\n\r\n",
                      "data: {\"error\":{\"code\":503,\"message\":\"overloaded\",\"status\":\"UNAVAILABLE\"}}\r\n\r\n"};
        road_.mock().set_answer(kFlash, cut);
        road_.mock().set_answer(kPro, success(QStringLiteral("never asked")));
        AppProcess app;
        const auto buttons = start_and_select(app);
        QCOMPARE(buttons.size(), 5);

        const QString reason = QStringLiteral("the service stopped (503)");
        QVERIFY(app.wait_status(user_text::cut_off_status(reason)));
        QCOMPARE(main_text(app), QStringLiteral("- Kept text.") + user_text::cut_off_mark(reason));
        QVERIFY(files_in(app, QStringLiteral("*.txt")).isEmpty());
        QCOMPARE(road_.mock().request_count(), 1);
        QVERIFY(app.dialogs().isEmpty());
    }

    // A model that refuses the thinking setting is asked once more without
    // it; the user sees only the answer.
    void refused_thinking_setting_is_asked_again_without_it()
    {
        road_.mock().set_thinking_refusal(
            kFlash,
            {400, "Bad Request",
             "{\"error\":{\"code\":400,\"message\":\"Thinking budget is not supported for this "
             "model.\",\"status\":\"INVALID_ARGUMENT\"}}"});
        road_.mock().set_answer(kFlash, success(QStringLiteral("- Answered.")));
        AppProcess app;
        const auto buttons = start_and_select(app);
        QCOMPARE(buttons.size(), 5);

        const QString png = wait_saved_png(app);
        QVERIFY(!png.isEmpty());
        QVERIFY2(
            app.wait_status(user_text::explanation_saved(app.file_path(png.chopped(4) + QStringLiteral(".txt")), kFlash)),
            qPrintable(app.statuses().join(QLatin1Char('|')) + QLatin1Char('|') + app.std_out()));
        const QList<MockRequest> requests = road_.mock().requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].model(), kFlash);
        QCOMPARE(requests[1].model(), kFlash);
        QVERIFY(requests[0].body.contains("\"thinkingConfig\""));
        QVERIFY(!requests[1].body.contains("thinkingConfig"));
        QVERIFY(app.std_out().isEmpty()); // no fall-back
        QVERIFY(app.dialogs().isEmpty());
    }

    void escape_reports_and_writes_nothing()
    {
        AppProcess app;
        const auto buttons = start(app);
        QCOMPARE(buttons.size(), 5);
        const auto selection = press_simplify(app, buttons);
        QVERIFY(selection);
        activate_window(*selection);
        key(QStringLiteral("Escape"));
        QVERIFY(app.wait_status(user_text::error_status(user_text::kCancelled)));
        QVERIFY(dismiss_box(app));
        QTRY_COMPARE(app.dialogs(), QStringList{user_text::kCancelled});
        QCOMPARE(app.statuses(), (QStringList{kSelectArea, user_text::error_status(user_text::kCancelled)}));
        QVERIFY(files_in(app, QStringLiteral("screenshot_*")).isEmpty());
        QCOMPARE(road_.mock().request_count(), 0);
    }

    void without_a_key_the_png_stays_and_nothing_is_sent()
    {
        AppProcess app;
        const auto buttons = start(app, false);
        QCOMPARE(buttons.size(), 5);
        QVERIFY(select_region(app, buttons, kRegion));
        QVERIFY(app.wait_status(user_text::error_status(user_text::kApiKeyMissing)));
        QVERIFY(dismiss_box(app));
        QTRY_COMPARE(app.dialogs(), QStringList{user_text::kApiKeyMissing});
        QCOMPARE(files_in(app, QStringLiteral("screenshot_*")), QStringList{saved_png(app)});
        QCOMPARE(road_.mock().request_count(), 0);
    }

    void both_models_failing()
    {
        const QByteArray flash_body = "{\n  \"error\": {\n    \"code\": 503\n  }\n}\n";
        road_.mock().set_answer(kFlash, {503, "Service Unavailable", flash_body});
        road_.mock().set_answer(kPro, {429, "Too Many Requests", "quota"});
        AppProcess app;
        const auto buttons = start_and_select(app);
        QCOMPARE(buttons.size(), 5);

        const QString message = QStringLiteral("Both models failed.\nFlash-error: 503 Service Unavailable: ")
            + QString::fromUtf8(flash_body) + QStringLiteral("\nFlash-Lite-error: 429 Too Many Requests: quota");
        QVERIFY(app.wait_status(QStringLiteral("Error: ") + message));
        QVERIFY(dismiss_box(app));
        QTRY_COMPARE(app.dialogs(), QStringList{message});
        QCOMPARE(road_.mock().request_count(), 2);
        QTRY_COMPARE(QString::fromUtf8(app.std_out()),
                     QStringLiteral("\u2192 gemini-flash-latest failed: 503 Service Unavailable: ")
                         + QString::fromUtf8(flash_body) + QStringLiteral(". Trying gemini-flash-lite-latest\u2026\n"));
        QVERIFY(files_in(app, QStringLiteral("*.txt")).isEmpty());
    }

    // A refused key: one request, no fall-back, and one message that says
    // where to mend it.
    void a_refused_key_is_asked_once()
    {
        const QByteArray denied = "{\n  \"error\": {\n    \"code\": 403,\n    \"message\": \"Method doesn't allow "
                                  "unregistered callers.\",\n    \"status\": \"PERMISSION_DENIED\"\n  }\n}\n";
        road_.mock().set_answer(kFlash, {403, "Forbidden", denied});
        road_.mock().set_answer(kPro, success(QStringLiteral("never")));
        AppProcess app;
        const auto buttons = start_and_select(app);
        QCOMPARE(buttons.size(), 5);

        const QString message =
            user_text::key_refused(QStringLiteral("403: Method doesn't allow unregistered callers."));
        QVERIFY(message.contains(QStringLiteral("\u2699\uFE0F Settings")));
        QVERIFY(app.wait_status(user_text::error_status(message)));
        QVERIFY(dismiss_box(app));
        QTRY_COMPARE(app.dialogs(), QStringList{message});
        QCOMPARE(road_.mock().request_count(), 1);
        QCOMPARE(road_.mock().key_leaks(), 0);
        QCOMPARE(app.std_out(), QByteArray()); // no fall-back line
        QVERIFY(files_in(app, QStringLiteral("*.txt")).isEmpty());
    }

    // A per-minute limit with a short retry delay: said, waited out once, the
    // same model asked again; its answer names the model that wrote it.
    void a_short_rate_limit_is_waited_out()
    {
        const QByteArray per_minute =
            "{\"error\":{\"code\":429,\"status\":\"RESOURCE_EXHAUSTED\",\"details\":["
            "{\"@type\":\"type.googleapis.com/google.rpc.QuotaFailure\",\"violations\":[{\"quotaId\":"
            "\"GenerateRequestsPerMinutePerProjectPerModel-FreeTier\"}]},"
            "{\"@type\":\"type.googleapis.com/google.rpc.RetryInfo\",\"retryDelay\":\"2s\"}]}}";
        const QByteArray answer = "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"After the wait\"}]},"
                                  "\"finishReason\":\"STOP\"}],\"modelVersion\":\"gemini-3.6-flash\"}";
        road_.mock().set_answers(kFlash, {{429, "Too Many Requests", per_minute}, {200, "OK", answer}});
        road_.mock().set_answer(kPro, success(QStringLiteral("never")));
        AppProcess app;
        const auto buttons = start_and_select(app);
        QCOMPARE(buttons.size(), 5);

        const QString png = wait_saved_png(app);
        QVERIFY(!png.isEmpty());
        const QString txt = png.chopped(4) + QStringLiteral(".txt");
        const QString done = user_text::explanation_saved(app.file_path(txt), QStringLiteral("gemini-3.6-flash"));
        QVERIFY(done.startsWith(QStringLiteral("Done \u2713 gemini-3.6-flash \u00b7 Saved: ")));
        QVERIFY(app.wait_status(done));
        QCOMPARE(app.statuses(),
                 (QStringList{kSelectArea, user_text::screenshot_saved(saved_png(app)), user_text::rate_limit_wait(2),
                              user_text::asking_again(kFlash), done}));
        const QList<MockRequest> requests = road_.mock().requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].model(), kFlash);
        // Waited out: the second request came no sooner than asked.
        QVERIFY2(requests[1].complete_at_ns - requests[0].answered_at_ns >= 2'000'000'000LL,
                 QByteArray::number(requests[1].complete_at_ns - requests[0].answered_at_ns));
        QCOMPARE(app.std_out(), QByteArray());
        QCOMPARE(read_file(app.file_path(txt)), QByteArray("After the wait"));
    }

    void text_file_blocked_by_a_folder()
    {
        road_.mock().set_answer(kFlash, success(QStringLiteral("Summary")));
        AppProcess app;
        // Whatever second the capture falls in, a folder holds the text file's name.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 90; ++s)
            QDir(app.workdir.path())
                .mkdir(now.addSecs(s).toString(QStringLiteral("'screenshot_'yyyyMMdd_HHmmss'.txt'")));
        const auto buttons = start_and_select(app);
        QCOMPARE(buttons.size(), 5);
        QTRY_VERIFY_WITH_TIMEOUT(app.statuses().size() == 3, 15000);
        QVERIFY2(app.statuses().last().startsWith(QStringLiteral("Error: ")), qPrintable(app.statuses().last()));
        QVERIFY(app.statuses().last().contains(saved_png(app).chopped(4) + QStringLiteral(".txt")));
        QVERIFY(dismiss_box(app));
        QCOMPARE(files_in(app, QStringLiteral("screenshot_*.png")), QStringList{saved_png(app)});
        // The answer is shown all the same: the user paid for it.
        QVERIFY(wait_window(kResultTitle, 10000, app.pid()));
    }

    void two_jobs_leave_one_overlay()
    {
        road_.mock().set_answer(kFlash, success(QStringLiteral("First summary")));
        AppProcess app;
        const auto buttons = start_and_select(app);
        QCOMPARE(buttons.size(), 5);
        const auto first = wait_window(kResultTitle, 15000, app.pid());
        QVERIFY(first);
        // The window can show before the status trace has reached us.
        QTRY_COMPARE_WITH_TIMEOUT(app.statuses().size(), 3, 15000);

        road_.mock().set_answer(kFlash, success(QStringLiteral("Second summary")));
        const int done_before = app.statuses().size();
        QVERIFY(select_region(app, buttons, kRegion.translated(-100, -50)));
        QTRY_VERIFY2_WITH_TIMEOUT(app.statuses().size() == done_before + 3
                                      && app.statuses().last().startsWith(QStringLiteral("Done")),
                                  qPrintable(app.statuses().join(QStringLiteral(" | "))), 15000);
        // The first overlay stays until the second replaces it, just after "Done".
        QVERIFY(wait_window_gone(*first));
        const auto overlay = wait_window(kResultTitle, 10000, app.pid());
        QVERIFY(overlay);
        QTRY_COMPARE(window_geometry(*overlay).topLeft(), kRegion.topLeft() + QPoint(-80, -30));
        QTRY_COMPARE(find_windows(kResultTitle, app.pid()).size(), 1);
        QCOMPARE(main_text(app), QStringLiteral("Second summary"));
    }

    void exit_while_the_answer_is_held_back_ends_at_once()
    {
        MockAnswer held = success(QStringLiteral("Too late"));
        held.hold = true;
        road_.mock().set_answer(kFlash, held);
        AppProcess app;
        const auto buttons = start_and_select(app);
        QCOMPARE(buttons.size(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(road_.mock().request_count(), 1, 15000);

        click_at(buttons[ExitButton].x(), buttons[ExitButton].y());
        QVERIFY(app.wait_exit(5000));
        road_.mock().release();
        QVERIFY(files_in(app, QStringLiteral("*.txt")).isEmpty());
    }

    void jobs_use_the_connection_opened_while_selecting()
    {
        road_.mock().set_keep_alive(true);
        road_.mock().set_answer(kFlash, success(QStringLiteral("Warm")));
        AppProcess app;
        const auto buttons = start(app);
        QCOMPARE(buttons.size(), 5);
        for (int job = 1; job <= 2; ++job) {
            const auto selection = press_simplify(app, buttons);
            QVERIFY(selection);
            // Opened while the user selects, before Enter.
            QTRY_COMPARE_WITH_TIMEOUT(road_.mock().handshake_count(), 1, 10000);
            QCOMPARE(road_.mock().request_count(), job - 1);
            drag(kRegion.topLeft(), kRegion.bottomRight());
            key(QStringLiteral("Return"));
            QVERIFY(wait_window_gone(*selection));
            QTRY_COMPARE_WITH_TIMEOUT(app.statuses().filter(QStringLiteral("Done")).size(), job, 15000);
        }
        QCOMPARE(road_.mock().request_count(), 2);
        QCOMPARE(road_.mock().handshake_count(), 1);
        QVERIFY(app.dialogs().isEmpty());
    }

    void exit_while_a_connection_is_opened_ahead_ends_at_once()
    {
        // A host that takes the connection and never answers the TLS hello.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        AppProcess app;
        road_.hand_to(app, kKey, silent.serverPort());
        const auto buttons = start_clear_of(app, kRegion);
        QCOMPARE(buttons.size(), 5);
        const auto selection = press_simplify(app, buttons);
        QVERIFY(selection);
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        activate_window(*selection);
        key(QStringLiteral("Escape"));
        QVERIFY(dismiss_box(app));

        click_at(buttons[ExitButton].x(), buttons[ExitButton].y());
        QVERIFY(app.wait_exit(5000));
    }

    // The service no longer knows the default models: the error says what to
    // do, the user picks another model in the settings window, and from then
    // on that one is asked, after a restart too.
    void a_retired_model_is_replaced_in_settings()
    {
        const auto not_found = [](const QString& model) {
            return MockAnswer{404, "Not Found",
                              "{\n  \"error\": {\n    \"code\": 404,\n    \"message\": \"models/" + model.toUtf8()
                                  + " is not found for API version v1\",\n    \"status\": \"NOT_FOUND\"\n  }\n}\n"};
        };
        const QString chosen = QStringLiteral("gemini-3.5-flash");
        road_.mock().set_answer(kFlash, not_found(kFlash));
        road_.mock().set_answer(kPro, not_found(kPro));
        road_.mock().set_answer(chosen, success(QStringLiteral("From the new model")));
        road_.mock().set_list_page(QString(),
                                   {200, "OK",
                                    "{\"models\":[{\"name\":\"models/gemini-3.5-flash\",\"supportedGenerationMethods\":"
                                    "[\"generateContent\"]}]}"});

        AppProcess app;
        const QString env_file = app.file_path(QStringLiteral(".env"));
        const QByteArray user_lines = "# my settings\nexport OTHER_TOOL=1\n";
        QFile env(env_file);
        QVERIFY(env.open(QIODevice::WriteOnly));
        env.write(user_lines + "GEMINI_API_KEY=" + kKey.toUtf8() + "\n");
        env.close();
        auto buttons = start(app, false);
        QCOMPARE(buttons.size(), 5);

        QVERIFY(select_region(app, buttons, kRegion));
        const auto attempt_error = [&](const QString& model) {
            return QStringLiteral("404 Not Found: ") + QString::fromUtf8(not_found(model).body) + QLatin1Char('\n')
                + user_text::model_not_offered(model);
        };
        const QString message = QStringLiteral("Both models failed.\nFlash-error: ") + attempt_error(kFlash)
            + QStringLiteral("\nFlash-Lite-error: ") + attempt_error(kPro);
        QVERIFY(app.wait_status(user_text::error_status(message)));
        QVERIFY(dismiss_box(app));

        // The window asks the service at once which models the key may use.
        const auto settings = open_settings(app);
        QVERIFY(settings);
        const auto listed = [&] {
            const QList<MockRequest> requests = road_.mock().requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const MockRequest& r) { return r.is_model_list(); });
        };
        QTRY_COMPARE_WITH_TIMEOUT(listed(), 1, 10000);
        // The list too carries the key in its header, in no address.
        for (const MockRequest& r : road_.mock().requests())
            QCOMPARE(r.header("x-goog-api-key"), kKey.toUtf8());
        QCOMPARE(road_.mock().key_leaks(), 0);
        QVERIFY(save_in_settings(app, *settings, QString(), chosen));
        QTRY_VERIFY(app.dialogs().contains(user_text::kSettingsSaved));

        const auto asked_last = [&] { return road_.mock().requests().last().model(); };
        QVERIFY(select_region(app, buttons, kRegion));
        QTRY_COMPARE_WITH_TIMEOUT(app.statuses().filter(QStringLiteral("Done")).size(), 1, 15000);
        QCOMPARE(asked_last(), chosen);

        // The key of the old .env moved into the per-user settings with the
        // model; the folder's .env keeps the user's own lines.
        QCOMPARE(read_file(env_file), user_lines);
        QCOMPARE(read_file(app.settings_file()),
                 "GEMINI_API_KEY=" + kKey.toUtf8() + "\nGEMINI_MODEL=" + chosen.toUtf8() + "\n");
        QVERIFY(press_button(app, ExitButton));
        QVERIFY(app.wait_exit());
        QVERIFY(app.start());
        buttons = main_buttons_clear_of(app, kRegion);
        QCOMPARE(buttons.size(), 5);
        const int before = road_.mock().request_count();
        QVERIFY(select_region(app, buttons, kRegion));
        // The traces of both runs: the second "Done" is this run's.
        QTRY_COMPARE_WITH_TIMEOUT(app.statuses().filter(QStringLiteral("Done")).size(), 2, 15000);
        QCOMPARE(road_.mock().request_count(), before + 1); // the chosen model at once, no fall-back
        QCOMPARE(asked_last(), chosen);
    }

    void a_saved_key_is_used_by_the_next_request()
    {
        road_.mock().set_answer(kFlash, success(QStringLiteral("With the new key")));
        AppProcess app;
        const auto buttons = start(app, false);
        QCOMPARE(buttons.size(), 5);
        const auto settings = open_settings(app);
        QVERIFY(settings);
        QVERIFY(save_key_in_settings(app, *settings, QStringLiteral("  fresh-Key_42 ")));

        QVERIFY(select_region(app, buttons, kRegion));
        QTRY_COMPARE_WITH_TIMEOUT(road_.mock().request_count(), 1, 15000);
        QCOMPARE(road_.mock().requests().first().header("x-goog-api-key"), QByteArray("fresh-Key_42"));
        QCOMPARE(road_.mock().key_leaks(), 0);
    }
};

QM_E2E_MAIN(TestE2eSimplify)
#include "test_e2e_simplify.moc"
