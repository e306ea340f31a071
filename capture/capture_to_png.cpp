/*
 * Turns a frozen selection into a PNG file. The rectangle is cropped first, then a name built from
 * the local second is claimed by creating an empty file, and the encoded picture is written to
 * that same path. Failures met on the way are thrown as QuillmereError, and a claimed name is
 * given up before the error travels on.
 */
#include "capture/capture_to_png.h"

#include "capture/png_encoder.h"
#include "capture/screen_source.h"
#include "core/error.h"
#include "core/whole_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace {
// Bounds the search for a free name, so that it ends in an error after number 1000.
constexpr int kMaxSameSecond = 1000;
} // namespace

ScreenshotFile save_selection_png(const FrozenSelection& selection, const QString& folder)
{
    const QImage shot = crop_selection(selection);
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        throw QuillmereError(QStringLiteral("Could not save the screenshot: the folder %1 could not be created.")
                                 .arg(QDir::toNativeSeparators(folder)));
    // The stamp is read after the capture.
    const QString name = save_new_png(shot, QDateTime::currentDateTime(), folder);
    return ScreenshotFile{folder.isEmpty() ? name : QDir(folder).filePath(name), selection.region.screen_pos};
}

QString screenshot_file_name(const QDateTime& local_time, int number)
{
    const QString suffix = number > 1 ? QStringLiteral("_%1").arg(number) : QString();
    return QStringLiteral("screenshot_") + local_time.toString(QStringLiteral("yyyyMMdd_HHmmss")) + suffix
        + QStringLiteral(".png");
}

QString save_new_png(const QImage& image, const QDateTime& local_time, const QString& dir)
{
    const auto path_of = [&dir](const QString& name) { return dir.isEmpty() ? name : QDir(dir).filePath(name); };
    for (int number = 1; number <= kMaxSameSecond; ++number) {
        // The ".txt" test drops the four characters of ".png", so number 2 is checked against its
        // own "_2.txt".
        const QString name = screenshot_file_name(local_time, number);
        // A summary whose PNG is gone is still the user's: its name stays taken.
        if (QFileInfo(path_of(name.chopped(4) + QStringLiteral(".txt"))).isFile())
            continue;
        QFile claim(path_of(name));
        if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // The open fails for a taken name as well as for a folder that cannot be written, and
            // only the first is worth another number. isSymLink() catches a dangling link, for
            // which exists() is false.
            const QFileInfo there(claim.fileName());
            if (there.exists() || there.isSymLink())
                continue;
            throw QuillmereError("Could not save the screenshot " + claim.fileName() + ": " + claim.errorString());
        }
        claim.close();
        try {
            save_png(image, claim.fileName());
        } catch (...) {
            claim.remove(); // the claimed name is not left behind empty
            throw;
        }
        return name;
    }
    throw QuillmereError(QStringLiteral("Could not save the screenshot: every name of this second is taken."));
}

void save_png(const QImage& image, const QString& path)
{
    const auto fail = [&path](const QString& reason) {
        return QuillmereError("Could not save the screenshot " + path + ": " + reason);
    };
    if (image.isNull())
        throw fail("the captured image is empty.");

    // Encoding finishes before the path is touched, so a failure here leaves the file as it was.
    const QByteArray png = encode_png(image);
    if (png.isEmpty())
        throw fail("the image could not be encoded as PNG.");
    if (const std::optional<QString> error = write_whole_file(path, png))
        throw fail(*error);
}
