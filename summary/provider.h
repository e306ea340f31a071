#pragma once

// Where the explanation of a captured image comes from, as the job sees it:
// one request per image, its news by signal on the UI thread. Gemini is the
// one real provider (summary/gemini_provider.h); tests drive a recording one.

#include "settings/model_lister.h"
#include "summary/gemini_summary.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// One request for one image. Lives on the UI thread, belongs to whoever asked
// (deleting it cancels it). After `finished` or `failed` nothing more comes.
class SummaryRequest : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SummaryRequest() override = default;

    // Nothing more is emitted from now on, and the provider stops what it can
    // (a wait before asking again ends at once). UI thread.
    virtual void cancel() = 0;

signals:
    // The next piece of the explanation, in order.
    void text_arrived(const QString& piece);
    // A line for the status line: a rate limit's wait, waiting for the key store.
    void status_changed(const QString& line);
    // The explanation as it ended: complete, or cut after text (`complete` false).
    void finished(const Explanation& explanation);
    // No explanation: a message for the user, the key never in it.
    void failed(const QString& message);
};

class SummaryProvider {
public:
    virtual ~SummaryProvider() = default;

    // Starts asking for the explanation of the PNG at `image_path` and returns
    // at once; the first signal comes after the caller had the chance to
    // connect. UI thread.
    virtual SummaryRequest* ask(const QString& image_path, QObject* parent) = 0;
    // Gets the way to the service ready while the user still selects (TLS
    // set-up, a connection opened ahead). Returns at once; never fails.
    virtual void prepare() = 0;
    // Lists the models `api_key` may use; `done` is called once, from any
    // thread, possibly after the asker has gone.
    virtual void list_models(const QString& api_key, std::function<void(const ModelList&)> done) = 0;
    // What requests held back wait for has come (for Gemini: the key store
    // has answered); those no longer held start. UI thread.
    virtual void resume() {}
};
