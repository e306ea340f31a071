#pragma once

#include "capture/capture_to_png.h"
#include "settings/model_lister.h"
#include "summary/gemini_provider.h"

#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>

class MainWindow;
class ResultOverlay;

// The steps a simplify job takes outside itself. The main window is built with
// the real ones; tests hand in fakes to run the job without a screen or the
// network. The first two run on the job's thread, show_overlay on the UI thread.
struct SimplifySteps {
    std::function<ScreenshotFile()> take_screenshot;
    // Pieces of the explanation go to `on_text` as they arrive, from any
    // thread; it returns at once. `status` shows a line in the status line
    // (a rate limit's wait, say).
    std::function<Explanation(const QString& png_path, const std::function<void(const QString&)>& on_text,
                              const std::function<void(const QString&)>& status)>
        summarize;
    // Opens the result overlay with the first text; returns it, or none (fakes).
    std::function<ResultOverlay*(MainWindow& app, const QString& text, QPoint at)> show_overlay;
    // Runs on a worker thread of its own while the user selects, so that the
    // request waits neither for the TLS set-up nor for its connection. May be empty.
    std::function<void()> prepare_summary;
    // Not a job step but the same kind of outside call: what the settings
    // window asks which models a key may use. May be empty (no listing).
    ModelLister list_models;
};

// The real steps (app/default_simplify_steps.cpp).
SimplifySteps default_simplify_steps();

// GEMINI_API_KEY, GEMINI_MODEL, GEMINI_FALLBACK_MODEL, GOOGLE_GEMINI_BASE_URL
// and SSL_CERT_FILE as the settings in force hold them now.
SummarySettings summary_settings_in_force();

// One simplify job, on a worker thread of its own: select and save the
// screenshot, ask for its explanation and show it as it is written (the
// overlay opens at the first piece), then, once the screen shows all of it,
// write the explanation file if the explanation is complete. A cut explanation
// stays on screen, marked, and is not saved. Every step that touches the
// window runs on the UI thread; a failure is reported in the status line and
// a message box. `app` is used only on the UI thread and may be gone by then:
// the job then ends quietly. Never throws.
void run_simplify_job(QPointer<MainWindow> app, SimplifySteps steps) noexcept;
