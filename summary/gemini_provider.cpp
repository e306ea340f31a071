/*
 * Answers each request with a ModelChain and holds requests back while something they need is
 * outstanding. ask() returns before anything starts; from the event loop the request then either
 * starts with the settings of that moment or joins held_ until resume(). Requests are kept as
 * QPointer, since their parent may delete them meanwhile.
 */
#include "summary/gemini_provider.h"

#include "core/worker_threads.h"
#include "summary/model_chain.h"
#include "summary/model_list.h"

// The caller gets this object before its chain exists. Until start() runs, cancel() can only set
// the flag, which the provider checks before it starts the request.
class GeminiRequest : public SummaryRequest {
public:
    GeminiRequest(QString image_path, QObject* parent)
        : SummaryRequest(parent)
        , image_path_(std::move(image_path))
    {
    }
    // The chain is a child of this object and is deleted only in the QObject destructor, so it can
    // still be cancelled here.
    ~GeminiRequest() override { cancel(); }

    void cancel() override
    {
        cancelled_ = true;
        if (chain_)
            chain_->cancel();
    }
    bool cancelled() const { return cancelled_; }

    // The chain's news is the request's.
    void start(const SummarySettings& settings)
    {
        chain_ = new ModelChain(image_path_, settings, ModelChain::Reading::Streamed, {}, this);
        // Connected before the chain starts, so nothing it reports while starting is lost.
        connect(chain_, &ModelChain::text_arrived, this, &SummaryRequest::text_arrived);
        connect(chain_, &ModelChain::status_changed, this, &SummaryRequest::status_changed);
        connect(chain_, &ModelChain::finished, this, &SummaryRequest::finished);
        connect(chain_, &ModelChain::failed, this, &SummaryRequest::failed);
        chain_->start();
    }

private:
    QString image_path_;
    QPointer<ModelChain> chain_;
    bool cancelled_ = false;
};

GeminiProvider::GeminiProvider(std::function<SummarySettings()> settings,
                               std::function<std::optional<QString>()> waiting, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , waiting_(std::move(waiting))
{
}

SummaryRequest* GeminiProvider::ask(const QString& image_path, QObject* parent)
{
    auto* request = new GeminiRequest(image_path, parent);
    // Started from the event loop: the caller connects first.
    QMetaObject::invokeMethod(
        this,
        [this, request = QPointer<GeminiRequest>(request)] {
            if (request.isNull() || request->cancelled())
                return;
            const std::optional<QString> line = waiting_ ? waiting_() : std::nullopt;
            if (!line) {
                start(*request);
                return;
            }
            // Never "no key" while the store has yet to answer.
            held_ << request;
            emit request->status_changed(*line);
        },
        Qt::QueuedConnection);
    return request;
}

void GeminiProvider::resume()
{
    if (waiting_ && waiting_())
        return;
    // The list is emptied before any request starts, so a resume() or ask() set off by one of them
    // neither starts a request twice nor changes the list under the loop.
    const QList<QPointer<GeminiRequest>> held = std::exchange(held_, {});
    for (const QPointer<GeminiRequest>& request : held)
        if (request && !request->cancelled())
            start(*request);
}

void GeminiProvider::start(GeminiRequest& request)
{
    // One copy per request: a save meanwhile changes the next one, not half of this one.
    request.start(settings_());
}

void GeminiProvider::prepare()
{
    // settings_() is called here, on the caller's thread; the worker gets only the copy.
    run_on_worker_thread([settings = settings_()] { prepare_summary_transport(settings); });
}

void GeminiProvider::list_models(const QString& api_key, std::function<void(const ModelList&)> done)
{
    // The key of the settings window's field, which may not be saved yet.
    SummarySettings settings = settings_();
    // Only the local copy takes this key; the settings in force keep theirs.
    settings.api_key = api_key;
    ::list_models(settings, std::move(done));
}
