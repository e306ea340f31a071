#include "capture/blank_grab.h"

bool blank_grab(const QImage& picture)
{
    if (picture.isNull())
        return true;
    QImage image = picture;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32);
    // The colour as shown: any fully transparent pixel is the same nothing,
    // and an opaque format's alpha byte means nothing.
    const bool alpha = image.hasAlphaChannel();
    const auto shown = [alpha](QRgb p) -> QRgb { return alpha ? (qAlpha(p) == 0 ? 0u : p) : (p | 0xff000000u); };
    const QRgb first = shown(image.pixel(0, 0));
    if (first != 0u && first != 0xff000000u)
        return false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (shown(row[x]) != first)
                return false;
    }
    return true;
}
