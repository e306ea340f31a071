#include "settings/env_file.h"

#include "core/error.h"
#include "settings/private_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr const char* kApiKeyName = "GEMINI_API_KEY";

// The bytes of a .env, or why they were not read.
struct FileText {
    enum class State { Absent, Read, Refused };
    State state = State::Absent;
    QByteArray bytes;
    QString path; // the file to write: a link's target, else the path as given
    QString reason; // when refused
};

FileText refused(const QString& reason)
{
    return {FileText::State::Refused, {}, {}, reason};
}

#ifndef Q_OS_WIN
// Why the opened file is not to be trusted, or nothing. Asked of the open
// file, so a file swapped in after the check is not the one read.
QString untrusted(const QFile& file)
{
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("other users may change it");
    return {};
}
#endif

FileText read_dotenv_file(const QString& path, DotenvTrust trust = DotenvTrust::Any)
{
    const QFileInfo named(path);
    QString target = path;
    if (named.isSymbolicLink()) {
        target = named.canonicalFilePath(); // through every link
        if (target.isEmpty())
            return refused(QStringLiteral("it is a link to %1, which does not exist").arg(named.symLinkTarget()));
    } else if (!named.exists()) {
        return {FileText::State::Absent, {}, path, {}};
    }

    // Only a regular file is opened: a FIFO or a device would block the read.
    const QFileInfo info(target);
    if (info.isDir())
        return refused(QStringLiteral("it is a folder"));
    if (!info.isFile())
        return refused(QStringLiteral("it is not a regular file"));
    const QString too_large = QStringLiteral("it is larger than %1 KiB").arg(kMaxDotenvBytes / 1024);
    if (info.size() > kMaxDotenvBytes)
        return refused(too_large);

    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return refused(file.errorString());
#ifndef Q_OS_WIN
    if (trust == DotenvTrust::OwnedPrivately) {
        if (const QString reason = untrusted(file); !reason.isEmpty())
            return refused(reason);
    }
#else
    Q_UNUSED(trust);
#endif
    QByteArray bytes = file.read(kMaxDotenvBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return refused(file.errorString());
    if (bytes.size() > kMaxDotenvBytes)
        return refused(too_large);
    return {FileText::State::Read, std::move(bytes), target, {}};
}

QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

DotenvRead read_dotenv(const std::string& path, DotenvTrust trust)
{
    const FileText file = read_dotenv_file(QString::fromStdString(path), trust);
    DotenvRead read;
    read.exists = file.state != FileText::State::Absent;
    if (file.state == FileText::State::Refused)
        read.problem = file.reason.toStdString();
    else
        read.entries = parse_dotenv(std::string_view(file.bytes.constData(), file.bytes.size()));
    return read;
}

std::string dotenv_key_line(std::string_view key)
{
    return dotenv_line(kApiKeyName, key, platform_line_end());
}

void save_dotenv_key(const std::string& path, std::string_view key)
{
    save_dotenv(path, {{kApiKeyName, std::string(key)}});
}

void save_dotenv(const std::string& path, const DotenvChanges& changes)
{
    const QString name = QString::fromStdString(path);
    const FileText file = read_dotenv_file(name);
    // What could not be read is never replaced: its lines would be lost.
    if (file.state == FileText::State::Refused)
        throw QuillmereError(QStringLiteral("Could not save %1: %2").arg(absolute(name), file.reason));
    const std::string text =
        edit_dotenv(std::string_view(file.bytes.constData(), file.bytes.size()), changes, platform_line_end());
    if (file.state == FileText::State::Absent && text.empty())
        return;
    write_private_file(file.path, QByteArray::fromStdString(text));
}
