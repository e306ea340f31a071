#include "summary/gemini_provider.h"

#include "core/error.h"
#include "core/user_texts.h"
#include "settings/model_names.h"
#include "summary/error_text.h"
#include "summary/gemini_request.h"
#include "summary/gemini_transport.h"
#include "summary/stream_exchange.h"
#include "summary/thinking.h"

#include <QFile>
#include <QSet>

#include <cstdio>
#include <mutex>

namespace {

// Base addresses whose server answered the stream method with a plain 404:
// they are asked with generateContent for the rest of the run.
class PlainOnly {
public:
    bool contains(const QUrl& base) const
    {
        std::lock_guard guard(lock_);
        return bases_.contains(base.toString());
    }
    void insert(const QUrl& base)
    {
        std::lock_guard guard(lock_);
        bases_.insert(base.toString());
    }

private:
    mutable std::mutex lock_;
    QSet<QString> bases_;
};

PlainOnly& plain_only()
{
    static PlainOnly bases;
    return bases;
}

struct Call {
    QString api_key;
    QUrl base_url;
    QString ca_bundle_path;
    QByteArray body; // without thinking settings
    TransportLimits limits;
    Thinking thinking = Thinking::Least;
};

[[noreturn]] void fail_status(const Call& call, const QString& model, int status, const QByteArray& reason,
                              const QByteArray& body)
{
    QString text = bounded_status_error_text(status, reason, body, call.api_key);
    if (is_unknown_model_error(status, body))
        text += QLatin1Char('\n') + user_text::model_not_offered(model);
    throw QuillmereError(text);
}

// One model: its answer, or QuillmereError (not yet masked) when no text came.
Explanation ask(const Call& call, const QString& model, const std::function<void(const QString&)>& on_text)
{
    for (;;) {
        const QByteArray thinking =
            thinking_refusals().refused(model) ? QByteArray() : thinking_config(model, call.thinking);
        const QByteArray body = with_thinking_config(call.body, thinking);

        if (plain_only().contains(call.base_url)) {
            const HttpAnswer answer =
                exchange(model_url(call.base_url, model, call.api_key), call.ca_bundle_path, body, call.limits);
            if (answer.status != 200) {
                if (!thinking.isEmpty() && is_thinking_refusal(answer.status, answer.body)) {
                    thinking_refusals().remember(model);
                    continue;
                }
                fail_status(call, model, answer.status, answer.reason, answer.body);
            }
            const QString text = extract_answer_text(answer.body);
            if (!text.isEmpty())
                on_text(text);
            return {text, true, {}, model};
        }

        const StreamOutcome out =
            stream_exchange(stream_url(call.base_url, model), call.api_key, call.ca_bundle_path, body, call.limits,
                            on_text);
        if (out.status == 404 && !is_unknown_model_error(out.status, out.body)) {
            plain_only().insert(call.base_url);
            continue;
        }
        if (out.status != 200) {
            if (!thinking.isEmpty() && is_thinking_refusal(out.status, out.body)) {
                thinking_refusals().remember(model);
                continue;
            }
            fail_status(call, model, out.status, out.reason, out.body);
        }
        if (out.whole) {
            const QString text = extract_answer_text(out.body);
            on_text(text);
            return {text, true, {}, model};
        }
        const StreamedAnswer& answer = out.answer;
        const QString answered_by = answer.model_version().isEmpty() ? model : answer.model_version();
        const QString text = answer.text().trimmed();
        if (text.isEmpty()) {
            switch (answer.state()) {
            case StreamedAnswer::State::Complete: {
                const QString none = QStringLiteral("(No response text.)");
                on_text(none);
                return {none, true, {}, answered_by};
            }
            case StreamedAnswer::State::Refused:
            case StreamedAnswer::State::Cut:
            case StreamedAnswer::State::Writing:
                throw QuillmereError(QStringLiteral("No answer: %1").arg(answer.reason()));
            }
        }
        const bool complete = answer.state() == StreamedAnswer::State::Complete;
        return {text, complete, complete ? QString() : answer.reason(), answered_by};
    }
}

Explanation ask_masked(const Call& call, const QString& model, const std::function<void(const QString&)>& on_text)
{
    try {
        return ask(call, model, on_text);
    } catch (const std::exception& e) {
        throw QuillmereError(mask_key(QString::fromUtf8(e.what()), call.api_key));
    }
}

} // namespace

Explanation explain_image(const QString& image_path, const SummarySettings& settings,
                          const std::function<void(const QString&)>& on_text)
{
    if (settings.api_key.isEmpty())
        throw QuillmereError(user_text::kApiKeyMissing);
    const QString first_model = checked_model_name(kModelVariable, settings.first_model);
    const QString fallback_model = checked_model_name(kFallbackModelVariable, settings.fallback_model);

    Call call;
    call.api_key = settings.api_key;
    call.base_url = gemini_base_url(settings.base_url);
    call.ca_bundle_path = settings.ca_bundle_path;
    call.limits = {settings.timeout_ms, settings.deadline_ms, settings.max_answer_bytes};
    call.thinking = thinking_from_setting(settings.thinking);
    {
        QFile file(image_path);
        if (!file.open(QIODevice::ReadOnly))
            throw QuillmereError(QStringLiteral("Cannot open %1: %2").arg(image_path, file.errorString()));
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw QuillmereError(QStringLiteral("Cannot read %1: %2").arg(image_path, file.errorString()));
        call.body = build_request_body(bytes);
    }

    QString first_error;
    try {
        return ask_masked(call, first_model, on_text);
    } catch (const QuillmereError& e) {
        first_error = e.message();
    }
    // Nothing was shown yet: the fall-back model starts from the beginning.
    const QByteArray line =
        QStringLiteral("→ %1 failed: %2. Trying %3…\n").arg(first_model, first_error, fallback_model).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);

    try {
        return ask_masked(call, fallback_model, on_text);
    } catch (const QuillmereError& e) {
        const auto label = [](const QString& model, const QString& default_name, const char* default_label) {
            return model == default_name ? QLatin1String(default_label) : model + QStringLiteral(" error");
        };
        throw QuillmereError(QStringLiteral("Both models failed.\n%1: %2\n%3: %4")
                                 .arg(label(first_model, kDefaultModel, "Flash-error"), first_error,
                                      label(fallback_model, kDefaultFallbackModel, "Pro-error"), e.message()));
    }
}
