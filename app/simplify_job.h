#pragma once

#include "capture/screenshot_file.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QuillmereApp;

// The steps a simplify job takes outside itself. QuillmereApp holds the real
// ones; tests put fakes in their place to run the job without a screen or the
// network. The first two run on the job's thread, show_overlay on the UI thread.
struct SimplifySteps {
    std::function<ScreenshotFile()> take_screenshot;
    std::function<QString(const QString& png_path)> summarize;
    std::function<void(QuillmereApp& app, const QString& summary, int x, int y)> show_overlay;
    // Runs on a thread of its own while the user selects, so that the first
    // request does not wait for the TLS set-up. May be empty.
    std::function<void()> prepare_summary;
};

// The real steps (app/simplify_defaults.cpp).
SimplifySteps default_simplify_steps();

// The summary file beside the PNG: its path up to the last dot of the file
// name, then ".txt".
QString summary_file_path(const QString& png_path);

// The summary as the file holds it: UTF-8 without BOM, every LF written as
// CR LF, no line end added.
QByteArray summary_file_bytes(const QString& summary);

// Creates or replaces the summary file; it is complete and closed on return.
// Throws QuillmereError naming the file and the system's reason.
void write_summary_file(const QString& path, const QString& summary);
