#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes`, readable and writable by the owner
// only from the moment the new file exists. The bytes go to a temporary file
// beside it that is then renamed into place, so a failure leaves the previous
// file as it was. Throws QuillmereError naming the file and the reason.
void write_private_file(const QString& path, const QByteArray& bytes);

// Creates the folder at `path` (and its parents) if needed and makes it
// readable, writable and searchable by the owner only. Throws
// QuillmereError naming the folder and the reason.
void make_private_folder(const QString& path);
