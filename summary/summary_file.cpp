#include "summary/summary_file.h"

#include "core/error.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

QString summary_file_path(const QString& png_path)
{
    const QString name = QFileInfo(png_path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? png_path : png_path.left(png_path.size() - (name.size() - dot));
    return stem + QStringLiteral(".txt");
}

QByteArray summary_file_bytes(const QString& summary)
{
    return summary.toUtf8().replace("\n", "\r\n");
}

void write_summary_file(const QString& path, const QString& summary)
{
    const QByteArray bytes = summary_file_bytes(summary);
    // Written beside the target and renamed over it when complete.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return;
    // QSaveFile words a folder in the way in its own terms; the system's
    // words are the ones the user has seen from every other write.
    const QString reason = QFileInfo(path).isDir() ? qt_error_string(EISDIR) : file.errorString();
    throw QuillmereError(QStringLiteral("Could not write %1: %2").arg(path, reason));
}
