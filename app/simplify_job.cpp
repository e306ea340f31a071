#include "app/simplify_job.h"

#include "app/error.h"
#include "app/message_box.h"
#include "app/quillmere_app.h"
#include "app/run_on_ui_thread.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <exception>
#include <system_error>
#include <thread>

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

// The job's error report: the status line, then a modal box it waits for. A
// report that fails in turn ends the job quietly.
void report_error(const QPointer<QuillmereApp>& app, const QString& message) noexcept
{
    try {
        on_ui(app, [&](QuillmereApp& w) { w.log(QStringLiteral("Error: ") + message); });
        on_ui(app, [&](QuillmereApp& w) { show_error(&w, message); });
    } catch (...) {
    }
}

} // namespace

QString summary_file_path(const QString& png_path)
{
    const QString name = QFileInfo(png_path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? png_path : png_path.left(png_path.size() - (name.size() - dot));
    return stem + QStringLiteral(".txt");
}

QByteArray summary_file_bytes(const QString& summary)
{
    return summary.toUtf8().replace("\n", "\r\n");
}

void write_summary_file(const QString& path, const QString& summary)
{
    const QByteArray bytes = summary_file_bytes(summary);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush()) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return;
    }
    throw QuillmereError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

void QuillmereApp::on_simplify()
{
    try {
        std::thread(&QuillmereApp::_simplify_task, QPointer<QuillmereApp>(this), _simplify_steps).detach();
    } catch (const std::exception& e) { // no thread to be had
        report_error(this, QString::fromUtf8(e.what()));
    }
}

void QuillmereApp::_simplify_task(QPointer<QuillmereApp> app, SimplifySteps steps) noexcept
{
    try {
        on_ui(app, [](QuillmereApp& w) {
            w.log(QStringLiteral("Select area\u2026 (press Enter to confirm, Esc to cancel)"));
        });
        if (steps.prepare_summary) {
            try {
                std::thread(steps.prepare_summary).detach();
            } catch (const std::system_error&) { // only a head start is lost
            }
        }
        const ScreenshotFile shot = steps.take_screenshot();
        on_ui(app, [&](QuillmereApp& w) {
            w.log(QStringLiteral("Screenshot saved \u2192 ") + shot.name + QStringLiteral(". Sending to Gemini\u2026"));
        });
        const QString summary = steps.summarize(shot.name);
        const QString summary_file = summary_file_path(shot.name);
        write_summary_file(summary_file, summary);
        on_ui(app, [&](QuillmereApp& w) { w.last_summary_file = summary_file; });
        on_ui(app, [&](QuillmereApp& w) { w.text->setPlainText(summary); });
        on_ui(app, [&](QuillmereApp& w) { w.log(QStringLiteral("Done \u2713  Saved: ") + summary_file); });
        on_ui(app, [&](QuillmereApp& w) { steps.show_overlay(w, summary, shot.ax + 20, shot.ay + 20); });
    } catch (const std::exception& e) {
        report_error(app, QString::fromUtf8(e.what()));
    } catch (...) {
        report_error(app, QStringLiteral("Unexpected error."));
    }
}
