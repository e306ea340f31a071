#pragma once

#include <QByteArray>

class QImage;

// `image` as PNG bytes, compressed for screen captures: mostly flat colour and
// text, where per-row filters buy almost nothing and cost most of the time.
// Empty on failure.
QByteArray encode_png(const QImage& image);
