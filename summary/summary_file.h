#pragma once

#include <QByteArray>
#include <QString>

// The summary file beside the PNG: its path up to the last dot of the file
// name, then ".txt".
QString summary_file_path(const QString& png_path);

// The summary as the file holds it: UTF-8 without BOM, every LF written as
// CR LF, no line end added.
QByteArray summary_file_bytes(const QString& summary);

// Creates or replaces the summary file in one piece: it is either complete or
// as it was. Throws QuillmereError naming the file and the system's reason.
void write_summary_file(const QString& path, const QString& summary);
