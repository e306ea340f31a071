#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes `bytes` to `path` whole or not at all (a QSaveFile: beside the
// target, renamed over it when complete). Returns the system's reason when it
// fails, e.g. "No space left on device": a buffered QSaveFile that fills the
// disk part-way through reports only "Unknown error".
std::optional<QString> write_whole_file(const QString& path, const QByteArray& bytes);
