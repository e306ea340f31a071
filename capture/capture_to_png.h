#pragma once

#include <QPoint>
#include <QString>

class QDateTime;
class QImage;
struct SelectionSources;

// A written screenshot: its file name (no directory part) and the rectangle's
// top-left corner on the screen.
struct ScreenshotFile {
    QString name;
    QPoint screen_pos;
};

// Lets the user select a rectangle, then writes it as
// "screenshot_<local time %Y%m%d_%H%M%S>.png" in the working directory,
// replacing a file of that name. Selection errors pass through; a failed write
// throws a QuillmereError naming the file and the reason, and leaves no file.
ScreenshotFile capture_region_to_png();
ScreenshotFile capture_region_to_png(const SelectionSources& sources);

// "screenshot_20250131_142503.png" for 14:25:03 on 31 January 2025.
QString screenshot_file_name(const QDateTime& local_time);

// Writes `image` as PNG to `path` in one piece: the file is either complete or
// untouched. Throws a QuillmereError on failure.
void save_png(const QImage& image, const QString& path);
