#pragma once

#include <QPoint>
#include <QString>

class QDateTime;
class QImage;

struct FrozenSelection;

// A written screenshot: its path (a bare file name in the working directory)
// and the rectangle's top-left corner on the screen.
struct ScreenshotFile {
    QString name;
    QPoint screen_pos;
};

// Writes the selected rectangle as
// "screenshot_<local time %Y%m%d_%H%M%S>.png" in `folder` (created when
// missing; empty: the working directory, and the name stays bare), or with
// "_2", "_3"... when that name is taken: no file is ever replaced. Any thread
// (the job runs it on a worker). A failed write throws a QuillmereError
// naming the file and the reason, and leaves no file.
ScreenshotFile save_selection_png(const FrozenSelection& selection, const QString& folder = QString());

// "screenshot_20250131_142503.png" for 14:25:03 on 31 January 2025; from
// `number` 2 on "screenshot_20250131_142503_2.png" and so on.
QString screenshot_file_name(const QDateTime& local_time, int number = 1);

// Writes `image` as a new PNG in `dir` under the first name of `local_time`
// that is free: neither the PNG nor a explanation file beside it (same name,
// ".txt") exists. The name is taken by creating the file exclusively, so two
// jobs of the same second never share one. Returns the name (no directory).
QString save_new_png(const QImage& image, const QDateTime& local_time, const QString& dir = QString());

// Writes `image` as PNG to `path` in one piece: the file is either complete or
// untouched. Throws a QuillmereError on failure.
void save_png(const QImage& image, const QString& path);
