#pragma once

#include <QString>

// Where captures and their summaries are saved:
// - the "Save in" setting (QUILLMERE_SAVE_DIR) when it is set and not blank;
// - else the working folder, as a start from a terminal expects;
// - but when the working folder is the home folder or the root folder (what a
//   start from the menu, a desktop entry or a login item gets),
//   <Pictures>/Quillmere, where files do not pile up among the user's own.
// An empty result means the working folder (file names stay bare).
QString save_folder(const QString& setting, const QString& working_folder, const QString& home,
                    const QString& pictures);

// save_folder() for the settings in force and this process's folders.
QString save_folder_in_force();
