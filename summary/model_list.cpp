/*
 * Fetches the model names page by page and delivers them sorted, or one error text. list_models
 * fills a ModelWalk, checks the key and base address, and sends the first page. From then on each
 * page's end, reported on the network thread, reads the page and either sends the next or ends the
 * walk. The walk's state is touched by one step at a time, since the next request goes out as the
 * last act of reading the previous one. Parsing, sorting and URL building are free functions that
 * keep no state of their own.
 */
#include "summary/model_list.h"

#include "core/error.h"
#include "summary/model_names.h"
#include "summary/error_text.h"
#include "summary/gemini_request.h"
#include "summary/gemini_transport.h"
#include "summary/summary_texts.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace {

using nlohmann::json;

constexpr std::string_view kGenerateContent = "generateContent";

bool answers_generate_content(const json& model)
{
    // A model without the list, or with something other than an array there, counts as not
    // answering, so an odd entry is skipped instead of failing the page.
    const auto methods = model.find("supportedGenerationMethods");
    if (methods == model.end() || !methods->is_array())
        return false;
    return std::any_of(methods->begin(), methods->end(),
                       [](const json& m) { return m.is_string() && m.get<std::string>() == kGenerateContent; });
}

// The version of a name such as gemini-2.5-flash, number by number; none
// when its second part is not digits and dots.
std::optional<std::vector<qulonglong>> version_of(const QString& name)
{
    // "gemini-2.5-flash" splits into "gemini", "2.5" and "flash", and the second part gives {2,
    // 5}. "gemini-flash-latest" has "flash" there and gives none.
    const QStringList parts = name.split(QLatin1Char('-'));
    if (parts.size() < 2 || parts[1].isEmpty())
        return std::nullopt;
    std::vector<qulonglong> numbers;
    for (const QString& number : parts[1].split(QLatin1Char('.'))) {
        bool ok = false;
        const qulonglong value = number.toULongLong(&ok);
        // The digit test holds each number to bare digits, whatever else the conversion would
        // accept. An empty piece, as in "2..5", or a value too large for the type fails through
        // `ok`.
        if (!ok || !std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        numbers.push_back(value);
    }
    return numbers;
}

} // namespace

ModelListPage parse_model_list_page(const QByteArray& body)
{
    // With exceptions off, broken JSON comes back as a discarded value, which lets the message
    // quote the body.
    const json page = json::parse(body.begin(), body.end(), nullptr, false);
    if (page.is_discarded())
        throw QuillmereError(
            QStringLiteral("The model list from Gemini is not JSON: %1").arg(bounded_text(QString::fromUtf8(body))));
    if (!page.is_object())
        throw QuillmereError(QStringLiteral("Unexpected model list from Gemini: the answer is not a JSON object."));

    ModelListPage result;
    // A page without "models" is an empty page, not an error; its token is still read below.
    if (const auto models = page.find("models"); models != page.end()) {
        if (!models->is_array())
            throw QuillmereError(QStringLiteral("Unexpected model list from Gemini: \"models\" is not an array."));
        for (const json& model : *models) {
            if (!model.is_object() || !answers_generate_content(model))
                continue;
            const auto name = model.find("name");
            if (name == model.end() || !name->is_string())
                continue;
            const QString text = QString::fromStdString(name->get<std::string>());
            // Only names the request would take are offered.
            if (model_name_problem(kModelVariable, text).isEmpty())
                result.names << checked_model_name(kModelVariable, text);
        }
    }
    // A token that is missing or not a string leaves the field empty, which the walk takes as the
    // last page.
    if (const auto token = page.find("nextPageToken"); token != page.end() && token->is_string())
        result.next_page_token = QString::fromStdString(token->get<std::string>());
    return result;
}

void sort_newest_first(QStringList& names)
{
    // The comparison must stay a strict weak ordering or the sort is undefined. It therefore
    // settles the group first (alias, versioned, the rest) and compares within a group only when
    // both names are in it.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int ra = moving_alias_rank(a);
        const int rb = moving_alias_rank(b);
        if ((ra >= 0) != (rb >= 0))
            return ra >= 0;
        // Aliases outside the known three share one rank, so they fall back to the order of their
        // names.
        if (ra >= 0)
            return ra != rb ? ra < rb : a < b;
        const auto va = version_of(a);
        const auto vb = version_of(b);
        if (va.has_value() != vb.has_value())
            return va.has_value();
        // Vectors compare element by element: {2, 5} comes before {2, 0}, and {10} before {9},
        // which a comparison as text would turn round. When one is the beginning of the other the
        // longer wins, {2, 0} before {2}.
        if (va && *va != *vb)
            return *va > *vb;
        return a < b;
    });
}

QUrl models_list_url(const QUrl& base, const QString& page_token)
{
    QUrl url = api_url(base, QStringLiteral("/models"));
    QString query = QStringLiteral("pageSize=1000");
    // Everything outside the unreserved set is percent-encoded.
    if (!page_token.isEmpty())
        query += QStringLiteral("&pageToken=") + QString::fromLatin1(QUrl::toPercentEncoding(page_token));
    // Strict mode takes the query as already encoded. A token "a+b=" has become "a%2Bb%3D" and
    // must reach the service like that, since a bare '+' may be read as a blank.
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

qint64 steady_clock_ms()
{
    // The steady clock does not follow changes of the system time. Its zero point is arbitrary, so
    // only differences between two readings mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// One walk over the pages, moved on by each page's end on the network thread.
struct ModelWalk : std::enable_shared_from_this<ModelWalk> {
    SummarySettings settings;
    std::function<void(const ModelList&)> done;
    int max_pages = 0;
    std::function<qint64()> clock_ms;
    QUrl base;
    QStringList names;
    // Every token already followed; it catches longer cycles too, such as A, B, A.
    QSet<QString> seen_tokens;
    QString token;
    // Pages read whose token led on to another; 0 while the first is under way.
    int page = 0;
    qint64 start_ms = 0;

    // Each path of the walk ends here and returns straight after, which is what keeps `done` to a
    // single call. An error drops the names gathered so far.
    void end(const QString& error)
    {
        ModelList result;
        if (error.isEmpty()) {
            sort_newest_first(names);
            result.names = names;
        } else {
            // Masking at this one exit covers every message, whether it came from the transport,
            // the service, the parser or the settings check.
            result.error = mask_key(error, settings.api_key);
        }
        done(result);
    }

    void next()
    {
        // Each page has the deadline of a request; the whole walk has it too.
        if (page > 0 && clock_ms() - start_ms >= settings.deadline_ms) {
            end(QStringLiteral("The model list from %1 did not end within %2 seconds.")
                    .arg(base.toString(), QString::number(settings.deadline_ms / 1000.0)));
            return;
        }
        ExchangeRequest request;
        request.url = models_list_url(base, token);
        request.api_key = settings.api_key;
        request.ca_bundle_path = settings.ca_bundle_path;
        request.limits = {settings.timeout_ms, settings.deadline_ms, settings.max_answer_bytes};
        // The callback's shared pointer keeps the walk alive between pages; list_models lets go of
        // its own as it returns.
        start_exchange(request, {}, [walk = shared_from_this()](const ExchangeEnd& answer) { walk->read(answer); });
    }

    void read(const ExchangeEnd& answer)
    {
        if (!answer.failure.isEmpty()) {
            end(answer.failure);
            return;
        }
        if (answer.status != 200) {
            end(bounded_status_error_text(answer.status, answer.reason, answer.body, settings.api_key));
            return;
        }
        ModelListPage listed;
        try {
            listed = parse_model_list_page(answer.body);
        } catch (const std::exception& e) {
            // Caught here so that a bad page ends the walk with a message and `done` still gets
            // its call, instead of an exception leaving the network callback.
            end(QString::fromUtf8(e.what()));
            return;
        }
        for (const QString& name : listed.names) {
            if (!names.contains(name))
                names << name;
        }
        // The tests run left to right, so the page is counted only when a new token was given.
        // With `max_pages` 20 the count reaches 20 after the twentieth page and the walk ends
        // there, without an error and with the names so far.
        token = listed.next_page_token;
        // A token handed out again would only repeat the pages since.
        if (token.isEmpty() || seen_tokens.contains(token) || ++page >= max_pages) {
            end({});
            return;
        }
        seen_tokens.insert(token);
        next();
    }
};

} // namespace

void list_models(const SummarySettings& settings, std::function<void(const ModelList&)> done, int max_pages,
                 std::function<qint64()> clock_ms)
{
    auto walk = std::make_shared<ModelWalk>();
    walk->settings = settings;
    walk->done = std::move(done);
    walk->max_pages = max_pages;
    walk->clock_ms = std::move(clock_ms);
    if (settings.api_key.isEmpty()) {
        walk->end(user_text::kApiKeyMissing);
        return;
    }
    // Both checks throw on settings they refuse. They run before the clock starts and before
    // anything is sent, so a refusal reaches `done` on the calling thread.
    try {
        check_key_fits_header(settings.api_key);
        walk->base = gemini_base_url(settings.base_url);
    } catch (const std::exception& e) {
        walk->end(QString::fromUtf8(e.what()));
        return;
    }
    walk->start_ms = walk->clock_ms();
    walk->next();
}
