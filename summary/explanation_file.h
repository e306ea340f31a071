#pragma once

#include <QByteArray>
#include <QString>

// The explanation file beside the PNG: its path up to the last dot of the file
// name, then ".txt".
QString explanation_file_path(const QString& png_path);

// The explanation as the file holds it: UTF-8 without BOM, every LF written as
// CR LF, no line end added.
QByteArray explanation_file_bytes(const QString& text);

// Creates or replaces the explanation file in one piece: it is either complete or
// as it was. Throws QuillmereError naming the file and the system's reason.
void write_explanation_file(const QString& path, const QString& text);
