#pragma once

// The Gemini API as the job's summary provider: each request's explanation
// is streamed, its text handed on piece by piece as the service writes it,
// by the rules of ModelChain (model_chain.h).

#include "summary/gemini_summary.h"
#include "summary/provider.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class GeminiRequest;

// The Gemini API as the job's summary provider. Each request is a ModelChain
// on the UI thread, moved on by its exchanges' news from the network thread;
// no thread waits for another.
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
    void list_models(const QString& api_key, std::function<void(const ModelList&)> done) override;

    // What held requests wait for has come: those no longer held start.
    void resume() override;

private:
    void start(GeminiRequest& request);

    std::function<SummarySettings()> settings_;
    std::function<std::optional<QString>()> waiting_;
    QList<QPointer<GeminiRequest>> held_;
};
