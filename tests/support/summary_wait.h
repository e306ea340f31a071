#pragma once

// The explanation and the model list as the program asks for them, without
// waiting, waited for here on the calling thread (with an event loop of its
// own where the asking lives on it): for tests and benchmarks that want a
// result in hand.

#include "summary/gemini_summary.h"

#include <QString>
#include <QStringList>

#include <functional>

struct SummaryResult {
    QString text; // never empty
    QString model; // the model that answered, as the answer names it, else as asked
};

// A ModelChain reading whole answers. Throws QuillmereError with its failure.
SummaryResult summarize_image(const QString& image_path, const SummarySettings& settings,
                              const SummaryHooks& hooks = {},
                              const std::function<void(const QString&)>& on_status = {});

// A ModelChain reading streams: each piece goes to `on_text` as it is
// emitted. Throws QuillmereError with its failure.
Explanation explain_image(const QString& image_path, const SummarySettings& settings, const SummaryHooks& hooks = {},
                          const std::function<void(const QString&)>& on_text = {},
                          const std::function<void(const QString&)>& on_status = {});

// list_models (summary/model_list.h). Throws QuillmereError with its failure.
QStringList list_models_waiting(const SummarySettings& settings, int max_pages, std::function<qint64()> clock_ms);
