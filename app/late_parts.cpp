/*
 * Provides a LateParts that works without the network libraries and carries the reason they are
 * absent. The reason passes from missing_late_parts() through the provider into each request,
 * which reports it as an ordinary failure, so callers need no special case.
 */
#include "app/late_parts.h"

#include "settings/key_store.h"
#include "summary/provider.h"

#include <QTimer>

namespace {

// Fails as soon as the job has connected to it.
class RefusedRequest : public SummaryRequest {
public:
    RefusedRequest(const QString& why, QObject* parent)
        : SummaryRequest(parent)
    {
        // A signal sent from the constructor would be lost, as the caller has no pointer to
        // connect to yet. A request deleted before the timer fires sends nothing, since it is the
        // timer's context.
        QTimer::singleShot(0, this, [this, why] {
            if (!cancelled_)
                emit failed(why);
        });
    }
    // Cancelling before the next turn of the event loop suppresses the failure too.
    void cancel() override { cancelled_ = true; }

private:
    bool cancelled_ = false;
};

class RefusingProvider : public SummaryProvider {
public:
    explicit RefusingProvider(QString why)
        : why_(std::move(why))
    {
    }
    SummaryRequest* ask(const QString&, QObject* parent) override { return new RefusedRequest(why_, parent); }
    void prepare() override {}
    void list_models(const QString&, std::function<void(const ModelList&)> done) override
    {
        // Unlike a request, this answers before list_models() returns.
        done(ModelList{{}, why_});
    }

private:
    QString why_;
};

class MissingLateParts : public LateParts {
public:
    explicit MissingLateParts(QString why)
        : why_(std::move(why))
    {
    }
    std::shared_ptr<SummaryProvider> gemini_provider(std::function<SummarySettings()>,
                                                     std::function<std::optional<QString>()>) override
    {
        // Both callbacks are dropped, so no settings are read.
        return std::make_shared<RefusingProvider>(why_);
    }
    std::unique_ptr<KeyStore> system_key_store() override { return std::make_unique<NoKeyStore>(); }
    bool listen_for_commands(const QString&, QObject*, std::function<void(InstanceCommand)>) override
    {
        return false;
    }
    bool hand_over(const QString&, InstanceCommand, int) override { return false; }
    // Nothing was started here, so there is nothing to wait for.
    bool stop(int) override { return true; }

private:
    QString why_;
};

} // namespace

std::unique_ptr<LateParts> missing_late_parts(const QString& why)
{
    return std::make_unique<MissingLateParts>(why);
}
