#include "app/simplify_job.h"

#include "app/quillmere_app.h"
#include "core/error.h"
#include "core/message_box.h"
#include "core/run_on_ui_thread.h"
#include "core/user_texts.h"
#include "core/worker_threads.h"
#include "summary/summary_file.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace {

// Hands `step` to the UI thread and waits for it. The main window may be gone
// by then (its destruction ends the process, but a test outlives it): the step
// then fails instead of touching a dead window.
void on_ui(const QPointer<QuillmereApp>& app, const std::function<void(QuillmereApp&)>& step)
{
    run_on_ui_thread([&] {
        if (app.isNull())
            throw QuillmereError("The main window is closed.");
        step(*app);
    });
}

// The job's error report: the status line, then a modal box it waits for.
void report_error(const QPointer<QuillmereApp>& app, const QString& message) noexcept
{
    try {
        on_ui(app, [&](QuillmereApp& w) { w.show_status(user_text::error_status(message)); });
        on_ui(app, [&](QuillmereApp& w) { show_error(&w, message); });
    } catch (...) {
        // The window is gone (or a box could not be shown): nobody is left to
        // tell, so the job ends quietly.
    }
}

} // namespace

void run_simplify_job(QPointer<QuillmereApp> app, SimplifySteps steps) noexcept
{
    try {
        on_ui(app, [](QuillmereApp& w) { w.show_status(user_text::kSelectArea); });
        if (steps.prepare_summary)
            run_on_worker_thread(steps.prepare_summary);
        const ScreenshotFile shot = steps.take_screenshot();
        on_ui(app, [&](QuillmereApp& w) { w.show_status(user_text::screenshot_saved(shot.name)); });
        const SummaryResult result = steps.summarize(
            shot.name, [&app](const QString& line) { on_ui(app, [&](QuillmereApp& w) { w.show_status(line); }); });
        const QString& summary = result.text;
        const QString summary_file = summary_file_path(shot.name);
        // The user paid for the answer: it is shown even when its file cannot
        // be written, and the error names the file afterwards.
        std::optional<QuillmereError> not_written;
        try {
            write_summary_file(summary_file, summary);
        } catch (const QuillmereError& e) {
            not_written = e;
        }
        on_ui(app, [&](QuillmereApp& w) {
            w.show_summary(summary, not_written ? std::nullopt : std::optional(summary_file));
        });
        if (!not_written)
            on_ui(app, [&](QuillmereApp& w) {
                // With its folder: where files go depends on how Quillmere was started.
                w.show_status(user_text::summary_saved(QDir::toNativeSeparators(QFileInfo(summary_file).absoluteFilePath()), result.model));
            });
        on_ui(app, [&](QuillmereApp& w) { steps.show_overlay(w, summary, shot.screen_pos + QPoint(20, 20)); });
        if (not_written)
            throw *not_written;
    } catch (const std::exception& e) {
        report_error(app, QString::fromUtf8(e.what()));
    } catch (...) {
        // A step may throw anything at all; it is still a failed job.
        report_error(app, user_text::kUnexpectedError);
    }
}
