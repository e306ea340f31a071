#pragma once

// How the settings window learns which models a key may use. The request
// itself lives above this floor; the program hands its lister in, tests a
// recording one.

#include <QString>
#include <QStringList>

#include <functional>

struct ModelList {
    QStringList names; // newest first, without the "models/" prefix
    QString error; // empty on success; bounded and without the key otherwise
};

// Starts a listing for `api_key` and returns at once; `done` is called once,
// from any thread, possibly after the window that asked has gone.
using ModelLister = std::function<void(const QString& api_key, std::function<void(const ModelList&)> done)>;
