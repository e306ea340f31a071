#pragma once

// How the settings window learns which models a key may use, and what a
// usable model name is. Both belong to the service, above this floor; the
// program hands them in, tests a recording lister.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

struct ModelList {
    QStringList names; // newest first, without the "models/" prefix
    QString error; // empty on success; bounded and without the key otherwise
};

// Starts a listing for `api_key` and returns at once; `done` is called once,
// from any thread, possibly after the window that asked has gone.
using ModelLister = std::function<void(const QString& api_key, std::function<void(const ModelList&)> done)>;

// The service's rules for a model name the user typed.
struct ModelNameRules {
    // The name as a request takes it; throws QuillmereError naming `variable`
    // (a setting's name) that says why `value` is no usable name. Left empty,
    // the trimmed text is taken (the request checks it again before sending).
    std::function<QString(const char* variable, QStringView value)> checked;
    // Whether `name` follows the newest release (the list says so). May be empty.
    std::function<bool(QStringView name)> is_moving_alias;
};
