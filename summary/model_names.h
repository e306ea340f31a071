#pragma once

// What the service takes as a model name: the check a name passes before it
// goes into a request path, and the service's moving aliases.

#include "settings/model_settings.h"

#include <QString>
#include <QStringView>

// Longer names are refused: the service's are a few dozen characters.
inline constexpr qsizetype kMaxModelNameLength = 200;

// `value` as the request path takes it: letters, digits, '.', '-', '_' and
// '/', with an optional "models/" prefix (dropped), never empty, no empty, "."
// or ".." part, so that it cannot reach outside /v1beta/models/. Surrounding
// blanks are dropped. Throws QuillmereError naming `variable` otherwise.
QString checked_model_name(const char* variable, QStringView value);

// The same check without throwing: the reason, or an empty text when valid.
QString model_name_problem(const char* variable, QStringView value);

// The service's moving aliases (gemini-flash-latest, gemini-pro-latest...):
// a name ending in "-latest" without a version number, which follows each new
// release instead of retiring.
bool is_moving_alias(QStringView name);

// Where an alias stands in a list of models: the three the service offers in
// the order flash, flash-lite, pro, then any other; -1 for a name that is no alias.
int moving_alias_rank(QStringView name);
