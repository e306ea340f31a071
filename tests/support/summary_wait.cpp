/*
 * Turns signals and callbacks into plain blocking calls. An explanation comes from a chain run
 * under a local event loop, whole for a summary or streamed for an explanation, and the model list
 * from a future that its callback fulfils. In both cases a reported error leaves as a
 * QuillmereError on the calling thread.
 */
#include "tests/support/summary_wait.h"

#include "core/error.h"
#include "summary/model_chain.h"
#include "summary/model_list.h"

#include <QEventLoop>

#include <future>
#include <memory>
#include <optional>

namespace {

Explanation run_chain(const QString& image_path, const SummarySettings& settings, ModelChain::Reading reading,
                      const SummaryHooks& hooks, const std::function<void(const QString&)>& on_text,
                      const std::function<void(const QString&)>& on_status)
{
    ModelChain chain(image_path, settings, reading, hooks);
    QEventLoop loop;
    std::optional<Explanation> explanation;
    QString error;
    if (on_text)
        QObject::connect(&chain, &ModelChain::text_arrived, &loop, on_text);
    if (on_status)
        QObject::connect(&chain, &ModelChain::status_changed, &loop, on_status);
    // Both end handlers write to locals of this function and then quit the loop, so they are
    // connected before start().
    QObject::connect(&chain, &ModelChain::finished, &loop, [&](const Explanation& e) {
        explanation = e;
        loop.quit();
    });
    QObject::connect(&chain, &ModelChain::failed, &loop, [&](const QString& message) {
        error = message;
        loop.quit();
    });
    chain.start(); // never ends before the loop runs: the image is read on a worker
    loop.exec();
    // An empty optional means that the loop was ended by failed, or by something other than
    // finished; error then holds the message, if one came.
    if (!explanation)
        throw QuillmereError(error);
    return *explanation;
}

} // namespace

SummaryResult summarize_image(const QString& image_path, const SummarySettings& settings, const SummaryHooks& hooks,
                              const std::function<void(const QString&)>& on_status)
{
    const Explanation e = run_chain(image_path, settings, ModelChain::Reading::Whole, hooks, {}, on_status);
    return {e.text, e.model};
}

Explanation explain_image(const QString& image_path, const SummarySettings& settings, const SummaryHooks& hooks,
                          const std::function<void(const QString&)>& on_text,
                          const std::function<void(const QString&)>& on_status)
{
    return run_chain(image_path, settings, ModelChain::Reading::Streamed, hooks, on_text, on_status);
}

QStringList list_models_waiting(const SummarySettings& settings, int max_pages, std::function<qint64()> clock_ms)
{
    // std::function needs a copyable callable and a promise can only be moved, so the lambda holds
    // it through a shared pointer.
    auto promise = std::make_shared<std::promise<ModelList>>();
    std::future<ModelList> listed = promise->get_future();
    list_models(
        settings, [promise](const ModelList& models) { promise->set_value(models); }, max_pages,
        std::move(clock_ms));
    // get() blocks without handling events, so the callback must run on another thread or before
    // list_models returns.
    const ModelList models = listed.get();
    if (!models.error.isEmpty())
        throw QuillmereError(models.error);
    return models.names;
}
