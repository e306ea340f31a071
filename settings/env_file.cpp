#include "settings/env_file.h"

#include "core/error.h"
#include "core/user_texts.h"
#include "settings/private_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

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

FileText read_dotenv_file(const QString& path)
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

DotenvLoad load_dotenv(const std::string& path)
{
    const QString name = QString::fromStdString(path);
    const FileText file = read_dotenv_file(name);
    if (file.state == FileText::State::Refused)
        return {user_text::dotenv_unreadable(absolute(name), file.reason).toStdString()};
    for (const auto& [variable, value] : parse_dotenv(std::string_view(file.bytes.constData(), file.bytes.size())))
        qputenv(variable.c_str(), QByteArray::fromStdString(value));
    return {};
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
