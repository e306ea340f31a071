#include "core/whole_file.h"

#include <QSaveFile>

std::optional<QString> write_whole_file(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered, so every write reaches the system and a short one is
    // followed by a write that fails with the system's own reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return file.errorString(); // the temporary file goes with `file`
        done += n;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
