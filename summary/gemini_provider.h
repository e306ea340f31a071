#pragma once

// The explanation of a captured image from the Gemini API, streamed: its text
// is handed on piece by piece as the service writes it. The same rules as the
// whole request (model_attempt.h) choose what follows a failure before any
// text; after text has been shown the answer is kept, cut, and not asked
// again. A model that refuses the thinking setting is asked once more without
// it; a base address that serves no stream is asked whole for the rest of the
// run.

#include "summary/gemini_summary.h"

#include <QString>

#include <functional>

// Blocks the calling (job) thread; never call it on the UI thread. `on_text`
// runs on the network thread with each piece as it arrives (hand it over from
// there); the hooks as for summarize_image. Throws QuillmereError when no text
// arrived from either model; no message carries the key. A failure after
// text is not thrown: the text comes back cut.
Explanation explain_image(const QString& image_path, const SummarySettings& settings, const SummaryHooks& hooks,
                          const std::function<void(const QString&)>& on_text);
