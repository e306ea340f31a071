#include "capture/png_encoder.h"

#include <QImage>

#ifdef QM_HAVE_LIBPNG

#include <csetjmp>
#include <png.h>

namespace {

// zlib level 2 without row filters: on text-heavy screens as small as Qt's
// writer at its best setting, in about 40 % of its time (bench/road_bench).
constexpr int kZlibLevel = 2;

void append(png_structp png, png_bytep data, size_t size)
{
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), qsizetype(size));
}

void no_flush(png_structp) { }

} // namespace

QByteArray encode_png(const QImage& image)
{
    if (image.isNull())
        return {};
    const bool alpha = image.hasAlphaChannel();
    const QImage rows = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QByteArray out;
    out.reserve(rows.width() * rows.height() / 2);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    // libpng reports errors by longjmp: nothing between here and the end
    // needs a destructor to run.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, kZlibLevel);
    png_write_info(png, info);
    for (int y = 0; y < rows.height(); ++y)
        png_write_row(png, rows.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

#else // Qt's own writer where libpng's headers are not at hand

#include <QBuffer>
#include <QImageWriter>

QByteArray encode_png(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Quality maps to zlib level (100 - q) * 9 / 91: 70 is level 2. 90 and
    // above store the pixels uncompressed.
    writer.setQuality(70);
    return image.isNull() || !writer.write(image) ? QByteArray() : out;
}

#endif
