#include "app/simplify_job.h"

#include "app/app_texts.h"
#include "app/main_window.h"
#include "core/error.h"
#include "core/message_box.h"
#include "core/run_on_ui_thread.h"
#include "core/worker_threads.h"
#include "overlay/result_overlay.h"
#include "summary/explanation_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Hands `step` to the UI thread and waits for it. The main window may be gone
// by then (its destruction ends the process, but a test outlives it): the step
// then fails instead of touching a dead window.
void on_ui(const QPointer<MainWindow>& app, const std::function<void(MainWindow&)>& step)
{
    run_on_ui_thread([&] {
        if (app.isNull())
            throw QuillmereError("The main window is closed.");
        step(*app);
    });
}

// The job's error report: the status line, then a modal box it waits for.
void report_error(const QPointer<MainWindow>& app, const QString& message) noexcept
{
    try {
        on_ui(app, [&](MainWindow& w) { w.show_status(user_text::error_status(message)); });
        on_ui(app, [&](MainWindow& w) { show_error(&w, message); });
    } catch (...) {
        // The window is gone (or a box could not be shown): nobody is left to
        // tell, so the job ends quietly.
    }
}

// What a job shows while its explanation is written. Touched only on the UI
// thread; the pieces reach it as queued calls.
struct ExplanationView {
    QPointer<MainWindow> app;
    std::function<ResultOverlay*(MainWindow&, const QString&, QPoint)> show_overlay;
    QPoint at;
    QPointer<ResultOverlay> overlay;
    bool opened = false;
    QString pending; // arrived, not on screen yet
    bool flush_due = false;
    std::optional<QString> overlay_error;
};

// Opens the overlay with `text`; a failure is kept for the job to report once
// the explanation is whole.
void open_view(ExplanationView& view, const QString& text)
{
    view.opened = true;
    try {
        view.overlay = view.show_overlay(*view.app, text, view.at);
    } catch (const std::exception& e) {
        view.overlay_error = QString::fromUtf8(e.what());
    } catch (...) {
        view.overlay_error = user_text::kUnexpectedError;
    }
}

// Puts what arrived on screen: the first text at once, in the main window
// and a new overlay; later text is gathered and added at most once a frame,
// so a fast stream costs no more repaints than a slow one.
void flush(const std::shared_ptr<ExplanationView>& view)
{
    view->flush_due = false;
    if (!view->app || view->pending.isEmpty())
        return;
    const QString text = std::exchange(view->pending, QString());
    if (!view->opened) {
        view->app->show_explanation(text, std::nullopt);
        open_view(*view, text);
        if (view->overlay)
            view->overlay->set_writing(true);
        return;
    }
    view->app->append_explanation_text(text);
    if (view->overlay)
        view->overlay->append_text(text);
}

constexpr int kFrameMs = 16;

void add_piece(const std::shared_ptr<ExplanationView>& view, const QString& piece)
{
    view->pending += piece;
    if (!view->opened) {
        flush(view);
    } else if (!view->flush_due && view->app) {
        view->flush_due = true;
        QTimer::singleShot(kFrameMs, view->app, [view] { flush(view); });
    }
}

// The explanation whole (and marked when cut) in place of its pieces.
void finish_view(ExplanationView& view, const QString& text)
{
    view.pending.clear();
    view.app->show_explanation(text, std::nullopt);
    if (!view.opened) {
        open_view(view, text);
    } else if (view.overlay) {
        view.overlay->set_content(text);
        view.overlay->set_writing(false);
    }
}

} // namespace

void run_simplify_job(QPointer<MainWindow> app, SimplifySteps steps) noexcept
{
    try {
        on_ui(app, [](MainWindow& w) { w.show_status(user_text::kSelectArea); });
        if (steps.prepare_summary)
            run_on_worker_thread(steps.prepare_summary);
        const ScreenshotFile shot = steps.take_screenshot();
        on_ui(app, [&](MainWindow& w) { w.show_status(user_text::screenshot_saved(shot.name)); });

        auto view = std::make_shared<ExplanationView>();
        view->app = app;
        view->show_overlay = steps.show_overlay;
        view->at = shot.screen_pos + QPoint(20, 20);
        // From the network thread: handed over, never waited for.
        const auto on_text = [view](const QString& piece) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [view, piece] { add_piece(view, piece); }, Qt::QueuedConnection);
        };
        const Explanation explanation = steps.summarize(shot.name, on_text, [&app](const QString& line) {
            on_ui(app, [&](MainWindow& w) { w.show_status(line); });
        });
        // Queued after every piece: the screen shows the whole before the file is written.
        const QString shown = explanation.complete ? explanation.text
                                                   : explanation.text + user_text::cut_off_mark(explanation.cut_reason);
        on_ui(app, [&](MainWindow&) { finish_view(*view, shown); });

        if (!explanation.complete) {
            // Never presented as complete, and never saved as if it were.
            on_ui(app, [&](MainWindow& w) { w.show_status(user_text::cut_off_status(explanation.cut_reason)); });
        } else {
            const QString explanation_file = explanation_file_path(shot.name);
            // The user paid for the answer: it stays shown even when its file
            // cannot be written, and the error names the file afterwards.
            write_explanation_file(explanation_file, explanation.text);
            on_ui(app, [&](MainWindow& w) {
                w.remember_explanation_file(explanation_file);
                // With its folder: where files go depends on how Quillmere was started.
                w.show_status(user_text::explanation_saved(
                    QDir::toNativeSeparators(QFileInfo(explanation_file).absoluteFilePath()), explanation.model));
            });
        }
        if (view->overlay_error)
            throw QuillmereError(*view->overlay_error);
    } catch (const std::exception& e) {
        report_error(app, QString::fromUtf8(e.what()));
    } catch (...) {
        // A step may throw anything at all; it is still a failed job.
        report_error(app, user_text::kUnexpectedError);
    }
}
