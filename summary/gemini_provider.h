#pragma once

// The explanation of a captured image from the Gemini API, streamed: its text
// is handed on piece by piece as the service writes it. The first model, then
// once the fall-back model when the first fails before any text; a model that
// refuses the thinking setting is asked once more without it; a base address
// that serves no stream is asked whole for the rest of the run.

#include "summary/gemini_summary.h"

#include <QString>

#include <functional>

struct Explanation {
    QString text; // everything that arrived, trimmed
    bool complete = false; // false: cut, for `cut_reason`
    QString cut_reason; // in words for the user, e.g. "the service stopped (503)"
    QString model; // the model that answered (its modelVersion when it named one)
};

// Blocks the calling (job) thread; never call it on the UI thread. `on_text`
// runs on the network thread with each piece as it arrives (hand it over from
// there). Throws QuillmereError when no text arrived from either model; no
// message carries the key. A failure after text is not thrown: the text comes
// back cut.
Explanation explain_image(const QString& image_path, const SummarySettings& settings,
                          const std::function<void(const QString&)>& on_text);
