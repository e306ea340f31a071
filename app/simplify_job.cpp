#include "app/simplify_job.h"

#include "app/app_texts.h"
#include "app/main_window.h"
#include "core/core_texts.h"
#include "core/message_box.h"
#include "core/worker_threads.h"
#include "overlay/result_overlay.h"
#include "summary/explanation_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <exception>
#include <utility>

namespace {

WritePace::Time now()
{
    return std::chrono::duration_cast<WritePace::Time>(std::chrono::steady_clock::now().time_since_epoch());
}

QString message_of(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return user_text::kUnexpectedError;
    }
}

// Runs `work` on a worker thread and hands its result, or what it threw, to
// `job` on the UI thread, unless the job has gone by then.
template <class Work, class Then>
void off_the_ui_thread(SimplifyJob* job, Work work, Then then, std::function<void(const QString&)> failed)
{
    run_on_worker_thread([job = QPointer<SimplifyJob>(job), work = std::move(work), then = std::move(then),
                          failed = std::move(failed)] {
        std::function<void()> back;
        try {
            back = [then, result = work()] { then(result); };
        } catch (...) {
            back = [failed, message = message_of(std::current_exception())] { failed(message); };
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) // the program is ending
            return;
        QMetaObject::invokeMethod(
            app,
            [job, back = std::move(back)] {
                if (job)
                    back();
            },
            Qt::QueuedConnection);
    });
}

} // namespace

SimplifyJob::SimplifyJob(MainWindow& app, SimplifySteps steps)
    : QObject(&app)
    , app_(app)
    , steps_(std::move(steps))
{
    pace_timer_.setSingleShot(true);
    pace_timer_.setTimerType(Qt::PreciseTimer);
    connect(&pace_timer_, &QTimer::timeout, this, &SimplifyJob::flush);
}

SimplifyJob::~SimplifyJob()
{
    // Closing the window mid-job: the request ends with it.
    if (request_)
        request_->cancel();
}

void SimplifyJob::start()
{
    app_.show_status(user_text::kSelectArea);
    if (!steps_.screen) {
        emit selection_ended();
        fail(user_text::kUnexpectedError);
        return;
    }
    // Ready by the time the user presses Enter.
    if (steps_.provider)
        steps_.provider->prepare();
    steps_.screen->select([job = QPointer<SimplifyJob>(this)](const SelectionOutcome& outcome) {
        if (job)
            job->selected(outcome);
    });
}

void SimplifyJob::selected(const SelectionOutcome& outcome)
{
    emit selection_ended();
    if (!outcome.selection) {
        fail(message_of(outcome.error));
        return;
    }
    state_ = State::SavingPng;
    const QString folder = steps_.save_folder ? steps_.save_folder() : QString();
    off_the_ui_thread(
        this, [selection = *outcome.selection, folder] { return save_selection_png(selection, folder); },
        [this](const ScreenshotFile& shot) { png_saved(shot); }, [this](const QString& message) { fail(message); });
}

void SimplifyJob::png_saved(const ScreenshotFile& shot)
{
    app_.show_status(user_text::screenshot_saved(shot.name));
    if (!steps_.provider) {
        fail(user_text::kUnexpectedError);
        return;
    }
    state_ = State::Asking;
    overlay_at_ = shot.screen_pos + QPoint(20, 20);
    request_ = steps_.provider->ask(shot.name, this);
    connect(request_, &SummaryRequest::text_arrived, this, &SimplifyJob::piece_arrived);
    connect(request_, &SummaryRequest::status_changed, this, [this](const QString& line) { app_.show_status(line); });
    connect(request_, &SummaryRequest::finished, this, [this, png = shot.name](const Explanation& explanation) {
        explained(explanation);
        if (explanation.complete) {
            // Only once the screen shows all of it.
            state_ = State::SavingText;
            const QString path = explanation_file_path(png);
            off_the_ui_thread(
                this,
                [path, text = explanation.text] {
                    write_explanation_file(path, text);
                    return path;
                },
                [this, model = explanation.model](const QString& written) { explanation_saved(written, model); },
                [this](const QString& message) { fail(message); });
        }
    });
    connect(request_, &SummaryRequest::failed, this, &SimplifyJob::fail);
}

// The first text at once, in the main window and a new overlay; later text is
// gathered into batches as WritePace says, so a fast stream costs no more
// than a slow one.
void SimplifyJob::piece_arrived(const QString& piece)
{
    if (state_ != State::Asking && state_ != State::Writing)
        return;
    state_ = State::Writing;
    pace_.add(piece);
    const WritePace::Time wait = pace_.wait(now());
    if (wait <= WritePace::Time(0))
        flush();
    else if (!pace_timer_.isActive())
        pace_timer_.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

void SimplifyJob::flush()
{
    pace_timer_.stop();
    if (!pace_.has_pending() || state_ != State::Writing)
        return;
    const WritePace::Time began = now();
    const QString text = pace_.take();
    if (!opened_) {
        app_.show_explanation(text, std::nullopt);
        open_overlay(text);
        if (overlay_) {
            overlay_->set_writing(true);
            // Copy takes all that has arrived, not only what is on screen.
            connect(overlay_, &ResultOverlay::about_to_copy, this, &SimplifyJob::flush);
        }
    } else {
        app_.append_explanation_text(text);
        if (overlay_)
            overlay_->append_text(text);
        // Painted now rather than a moment later, so that the batch's cost
        // holds its paint, which is most of it.
        QCoreApplication::sendPostedEvents(&app_, QEvent::UpdateRequest);
        if (overlay_)
            QCoreApplication::sendPostedEvents(overlay_, QEvent::UpdateRequest);
    }
    pace_.shown(began, now());
}

// Opens the overlay with `text`; a failure is kept for the job to report once
// the explanation is whole.
void SimplifyJob::open_overlay(const QString& text)
{
    opened_ = true;
    if (!steps_.show_overlay)
        return;
    try {
        overlay_ = steps_.show_overlay(app_, text, overlay_at_);
    } catch (const std::exception& e) {
        overlay_error_ = QString::fromUtf8(e.what());
    } catch (...) {
        overlay_error_ = user_text::kUnexpectedError;
    }
}

// The explanation whole (and marked when cut) in place of its pieces.
void SimplifyJob::explained(const Explanation& explanation)
{
    const QString shown = explanation.complete ? explanation.text
                                               : explanation.text + user_text::cut_off_mark(explanation.cut_reason);
    pace_timer_.stop();
    pace_.take(); // all of it is in `shown`
    app_.show_explanation(shown, std::nullopt);
    if (!opened_) {
        open_overlay(shown);
    } else if (overlay_) {
        overlay_->set_content(shown);
        overlay_->set_writing(false);
    }
    if (!explanation.complete) {
        // Never presented as complete, and never saved as if it were.
        app_.show_status(user_text::cut_off_status(explanation.cut_reason));
        finish();
    }
}

void SimplifyJob::explanation_saved(const QString& path, const QString& model)
{
    app_.remember_explanation_file(path);
    // With its folder: where files go depends on how Quillmere was started.
    app_.show_status(
        user_text::explanation_saved(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), model));
    finish();
}

void SimplifyJob::finish()
{
    if (overlay_error_) {
        fail(*overlay_error_);
        return;
    }
    state_ = State::Done;
    request_ = nullptr;
    emit ended();
    deleteLater();
}

void SimplifyJob::fail(const QString& message)
{
    if (state_ == State::Done || state_ == State::Failed)
        return;
    state_ = State::Failed;
    if (request_)
        request_->cancel();
    emit ended();
    deleteLater();
    app_.show_status(user_text::error_status(message));
    // Modal: the window (and this job with it) may be gone when it returns.
    show_error(&app_, message);
}
