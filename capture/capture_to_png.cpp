#include "capture/capture_to_png.h"

#include "capture/png_encoder.h"
#include "capture/select_region.h"
#include "core/error.h"

#include <QDateTime>
#include <QImage>
#include <QSaveFile>

ScreenshotFile capture_region_to_png()
{
    return capture_region_to_png(system_selection_sources());
}

ScreenshotFile capture_region_to_png(const SelectionSources& sources)
{
    const FrozenSelection selection = select_region(kSelectionTimeoutSec, kMinSelectionSize, sources);
    const QImage shot = crop_selection(selection);
    // The stamp is read after the capture.
    const QString name = screenshot_file_name(QDateTime::currentDateTime());
    save_png(shot, name);
    return ScreenshotFile{name, selection.region.screen_pos};
}

QString screenshot_file_name(const QDateTime& local_time)
{
    return QStringLiteral("screenshot_") + local_time.toString(QStringLiteral("yyyyMMdd_HHmmss"))
        + QStringLiteral(".png");
}

void save_png(const QImage& image, const QString& path)
{
    const auto fail = [&path](const QString& reason) {
        return QuillmereError("Could not save the screenshot " + path + ": " + reason);
    };
    if (image.isNull())
        throw fail("the captured image is empty.");

    const QByteArray png = encode_png(image);
    if (png.isEmpty())
        throw fail("the image could not be encoded as PNG.");
    // Written beside the target and renamed over it when complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        throw fail(file.errorString());
}
