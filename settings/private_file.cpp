#include "settings/private_file.h"

#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw QuillmereError(QStringLiteral("Could not save %1: %2").arg(QFileInfo(path).absoluteFilePath(), reason));
}

} // namespace

#ifdef Q_OS_WIN

// QSaveFile writes a temporary file in the same folder and renames it into
// place; a new file under the user's profile inherits owner-only rights.
void write_private_file(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(path, file.errorString());
}

#else

void write_private_file(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    // mkstemp creates the file with O_EXCL and mode 0600: never readable by others.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail(path, QString::fromLocal8Bit(std::strerror(errno)));

    int error = 0;
    // Owner read and write even under an unusual umask.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        error = errno;
    for (qsizetype done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n >= 0)
            done += n;
        else if (errno != EINTR)
            error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.constData());
        fail(path, QString::fromLocal8Bit(std::strerror(error)));
    }
}

#endif

void make_private_folder(const QString& path)
{
    const QString absolute = QDir(path).absolutePath();
    if (!QDir().mkpath(path))
        throw QuillmereError(QStringLiteral("Could not create the folder %1").arg(absolute));
#ifndef Q_OS_WIN
    // Also when it was there already, the key may be kept in it: others lose
    // every access, the owner keeps what they gave themselves.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || ::chmod(name.constData(), info.st_mode & S_IRWXU) != 0)
        throw QuillmereError(QStringLiteral("Could not make %1 private: %2")
                                 .arg(absolute, QString::fromLocal8Bit(std::strerror(errno))));
#endif
}
