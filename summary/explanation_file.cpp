#include "summary/explanation_file.h"

#include "core/error.h"
#include "core/whole_file.h"

#include <QFileInfo>

#include <cerrno>

QString explanation_file_path(const QString& png_path)
{
    const QString name = QFileInfo(png_path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? png_path : png_path.left(png_path.size() - (name.size() - dot));
    return stem + QStringLiteral(".txt");
}

QByteArray explanation_file_bytes(const QString& text)
{
    return text.toUtf8().replace("\n", "\r\n");
}

void write_explanation_file(const QString& path, const QString& text)
{
    const QByteArray bytes = explanation_file_bytes(text);
    const std::optional<QString> error = write_whole_file(path, bytes);
    if (!error)
        return;
    // QSaveFile words a folder in the way in its own terms; the system's
    // words are the ones the user has seen from every other write.
    const QString reason = QFileInfo(path).isDir() ? qt_error_string(EISDIR) : *error;
    throw QuillmereError(QStringLiteral("Could not write %1: %2").arg(path, reason));
}
