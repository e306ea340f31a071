#pragma once

// The explanation of a captured image from the Gemini API, streamed: its text
// is handed on piece by piece as the service writes it. The same rules as the
// whole request (model_attempt.h) choose what follows a failure before any
// text; after text has been shown the answer is kept, cut, and not asked
// again. A model that refuses the thinking setting is asked once more without
// it; a base address that serves no stream is asked whole for the rest of the
// run.

#include "summary/gemini_summary.h"
#include "summary/provider.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class GeminiRequest;

// The Gemini API as the job's summary provider. Each request runs
// explain_image on a worker thread of its own (it waits there for its
// exchange on the network thread); its news reaches the request's signals as
// queued calls to the UI thread, so neither the UI thread nor the network
// thread ever waits for it.
class GeminiProvider : public QObject, public SummaryProvider {
    Q_OBJECT

public:
    // `settings` gives the settings in force; it is read on the UI thread as a
    // request starts, so a save meanwhile changes the next request only.
    // While `waiting` gives a line, new requests hold with that line in the
    // status line (the key store has yet to answer) until resume().
    explicit GeminiProvider(std::function<SummarySettings()> settings,
                            std::function<std::optional<QString>()> waiting = {}, QObject* parent = nullptr);

    SummaryRequest* ask(const QString& image_path, QObject* parent) override;
    void prepare() override;
    void list_models(const QString& api_key, std::function<void(const ProviderModels&)> done) override;

    // What held requests wait for has come: those no longer held start.
    void resume();

private:
    void start(GeminiRequest& request);

    std::function<SummarySettings()> settings_;
    std::function<std::optional<QString>()> waiting_;
    QList<QPointer<GeminiRequest>> held_;
};

// Blocks the calling (worker) thread; never call it on the UI thread. `on_text`
// runs on the network thread with each piece as it arrives (hand it over from
// there); the hooks as for summarize_image. Throws QuillmereError when no text
// arrived from either model; no message carries the key. A failure after
// text is not thrown: the text comes back cut.
Explanation explain_image(const QString& image_path, const SummarySettings& settings, const SummaryHooks& hooks,
                          const std::function<void(const QString&)>& on_text);
