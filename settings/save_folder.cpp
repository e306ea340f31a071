/*
 * Picks the folder for saved files from the setting, the working folder and the user's folders.
 * save_folder() works on its arguments alone, and save_folder_in_force() feeds it the live values.
 */
#include "settings/save_folder.h"

#include "settings/settings_in_force.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString canonical(const QString& path)
{
    // canonicalFilePath() is empty for a path that does not exist, so such a path is compared in
    // its cleaned absolute form.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : resolved;
}

} // namespace

QString save_folder(const QString& setting, const QString& working_folder, const QString& home,
                    const QString& pictures)
{
    if (!setting.trimmed().isEmpty())
        return QDir::cleanPath(QDir::fromNativeSeparators(setting.trimmed()));
    const QString here = canonical(working_folder);
    if (here != canonical(home) && !QDir(here).isRoot())
        return {};
    // Some desktops name the home folder itself as the pictures folder.
    const bool own_pictures = !pictures.isEmpty() && canonical(pictures) != canonical(home);
    // With home and pictures both /home/u, the result is /home/u/Pictures/Quillmere.
    const QString base = own_pictures ? pictures : QDir(home).filePath(QStringLiteral("Pictures"));
    return QDir(base).filePath(QStringLiteral("Quillmere"));
}

QString save_folder_in_force()
{
    return save_folder(settings_in_force().value_or_default("QUILLMERE_SAVE_DIR"), QDir::currentPath(),
                       QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}
