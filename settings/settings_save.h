#pragma once

#include "settings/api_key.h"
#include "settings/key_store.h"
#include "settings/settings_load.h"

#include <QString>

#include <utility>
#include <vector>

// Saves the key and both models, each where the value in force came from:
// into the working folder's .env when that file holds it, else into the
// per-user settings (its folder made owner-only). The key goes into `store`
// when it answers, and its line then leaves the settings file; a key taken
// from the working folder's .env moves there too, unless that file also
// chose the server (a folder's own key to its own server stays with it).
// Then puts them in force, and says where the key went.
// Throws QuillmereError naming the file and the reason; nothing changes in
// force then.
// `values` are the other settings the window shows (a value equal to the
// default, or blank where the default is empty, loses its line the same way).
using SettingChanges = std::vector<std::pair<Setting, QString>>;
SettingSource save_settings(const QString& key, const SettingChanges& values, const SettingsPlaces& places,
                            KeyStore& store);

// Where the key in force is kept, as Settings says it.
QString key_place(const SettingValues& values, const SettingsPlaces& places, const KeyStore& store);
