#pragma once

#include "app/write_pace.h"
#include "capture/capture_to_png.h"
#include "capture/screen_source.h"
#include "settings/model_lister.h"
#include "summary/provider.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class MainWindow;
class ResultOverlay;

// What a simplify job uses outside itself, chosen in one place: the main
// window is built with the real ones (default_simplify_steps), tests hand in
// fakes to run the job without a screen or the network. Each may be empty;
// a job then fails with a message instead of crashing.
struct SimplifySteps {
    // Where the region comes from: the frozen screen and the selection window.
    std::shared_ptr<ScreenSource> screen;
    // Where the explanation comes from.
    std::shared_ptr<SummaryProvider> provider;
    // The folder the screenshot goes to, read as the job starts; empty
    // function or empty name: the working folder.
    std::function<QString()> save_folder;
    // Opens the result overlay with the first text; returns it, or none (fakes).
    std::function<ResultOverlay*(MainWindow& app, const QString& text, QPoint at)> show_overlay;
};

class LateParts;
// The real steps (app/default_simplify_steps.cpp); the Gemini provider comes
// from `late` when first needed (main.cpp hands in late_parts()).
SimplifySteps default_simplify_steps(std::function<LateParts&()> late);

// What the settings window asks which models a key may use, answered by
// `provider`; none without one.
ModelLister model_lister(const std::shared_ptr<SummaryProvider>& provider);

// GEMINI_API_KEY, GEMINI_MODEL, GEMINI_FALLBACK_MODEL, GOOGLE_GEMINI_BASE_URL
// and SSL_CERT_FILE as the settings in force hold them now.
SummarySettings summary_settings_in_force();

// One simplify job: a small state machine on the UI thread, moved on by what
// its steps report. Nothing in it waits; only the PNG and the explanation
// file are written on a worker thread.
//
//   Selecting  the screen source has the user select a region
//   SavingPng  the region is encoded and written as a new PNG (worker)
//   Asking     the provider is asked; nothing arrived yet
//   Writing    the explanation arrives piece by piece: the overlay opens at
//              the first piece, the screen follows in batches (WritePace)
//   SavingText the whole explanation is on screen; its file is written (worker)
//   Done / Failed
//
// A cut explanation stays on screen, marked, and is not saved. A failure
// (Escape and the time-out among them) is reported in the status line and a
// message box. The job belongs to the main window: closing the window ends it
// quietly, and its request with it.
class SimplifyJob : public QObject {
    Q_OBJECT

public:
    enum class State { Selecting, SavingPng, Asking, Writing, SavingText, Done, Failed };

    SimplifyJob(MainWindow& app, SimplifySteps steps);
    ~SimplifyJob() override;

    // Shows "Select an area…" and starts the selection. Once only.
    void start();
    State state() const { return state_; }

signals:
    // The selection has ended, whichever way.
    void selection_ended();
    // Done or failed; the job deletes itself after.
    void ended();

private:
    void selected(const SelectionOutcome& outcome);
    void png_saved(const ScreenshotFile& shot);
    void piece_arrived(const QString& piece);
    // Shows what has arrived and waits, now.
    void flush();
    void explained(const Explanation& explanation);
    void explanation_saved(const QString& path, const QString& model);
    void open_overlay(const QString& text);
    void finish();
    // The status line, then a modal box; the job is over.
    void fail(const QString& message);

    MainWindow& app_;
    SimplifySteps steps_;
    State state_ = State::Selecting;
    QPoint overlay_at_;
    QPointer<SummaryRequest> request_;
    QPointer<ResultOverlay> overlay_;
    bool opened_ = false;
    WritePace pace_; // holds what arrived and is not on screen yet
    QTimer pace_timer_;
    std::optional<QString> overlay_error_;
};
