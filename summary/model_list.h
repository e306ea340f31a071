#pragma once

// Which models a key may use: the service's models.list, every page of it,
// keeping those that answer generateContent, newest first.

#include "summary/gemini_summary.h"
#include "summary/provider.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// A service that keeps handing out new pages is not followed further.
inline constexpr int kModelListMaxPages = 20;

struct ModelListPage {
    QStringList names; // those that answer generateContent, without "models/"
    QString next_page_token; // empty on the last page
};

// One page of the answer. Entries that are not models or whose name the
// request would refuse are left out. Throws QuillmereError when the body is
// not a JSON object or "models" is not an array.
ModelListPage parse_model_list_page(const QByteArray& body);

// The moving aliases first (summary/model_names.h: they follow the newest
// release), then newest first: by the version in the name (the part after the
// family, as "2.5" in gemini-2.5-flash, compared number by number), names
// without one last, equal versions by name.
void sort_newest_first(QStringList& names);

// {base}/v1beta/models?pageSize=1000[&pageToken={token}], the token
// percent-encoded. The key goes in the request header, never here.
QUrl models_list_url(const QUrl& base, const QString& page_token);

qint64 steady_clock_ms();

// Every page in turn, up to `max_pages`, each bounded by the settings' time-out,
// deadline and answer size, on the network thread; a token seen before ends the
// walk, and so does the settings' deadline for the whole walk (read on
// `clock_ms`), with an error. Names listed twice are kept once. Returns at
// once; `done` is called once with the names or why there are none (no
// message carries the key), on the network thread, or on the calling one when
// the settings are refused before anything is sent.
void list_models(const SummarySettings& settings, std::function<void(const ModelList&)> done,
                 int max_pages = kModelListMaxPages, std::function<qint64()> clock_ms = steady_clock_ms);
