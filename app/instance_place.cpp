#include "app/instance_place.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

namespace {

constexpr qsizetype kMaxPart = 32;

QString safe_part(QString text)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    text.replace(unsafe, QStringLiteral("_"));
    if (text.startsWith(QLatin1Char('.')))
        text[0] = QLatin1Char('_'); // no "." or ".." as a name part
    return text.left(kMaxPart);
}

// ":0" and ":0.0" are the same display.
QString display_without_screen(QString display)
{
    static const QRegularExpression screen(QStringLiteral("(:\\d+)\\.\\d+$"));
    return display.replace(screen, QStringLiteral("\\1"));
}

// Where QLocalServer puts a socket of this name on Unix.
QString file_beside(const QString& server_name)
{
    return QDir::isAbsolutePath(server_name) ? server_name : QDir(QDir::tempPath()).filePath(server_name);
}

} // namespace

QString instance_server_name(const QString& user, const QString& display, const QString& runtime_dir)
{
    const QString shown = display.isEmpty() ? QStringLiteral("nodisplay") : display_without_screen(display);
    const QString name = QStringLiteral("quillmere-%1-%2").arg(safe_part(user), safe_part(shown));
    return runtime_dir.isEmpty() ? name : QDir(runtime_dir).filePath(name);
}

QString current_instance_server_name()
{
#ifdef Q_OS_UNIX
    const QString user = QString::number(::getuid());
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    // The private run-time folder when it is really ours; else Qt's temp folder.
    QString runtime_dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QFileInfo runtime(runtime_dir);
    if (runtime_dir.isEmpty() || !runtime.isDir() || runtime.ownerId() != ::getuid())
        runtime_dir.clear();
    return instance_server_name(user, display, runtime_dir);
#else
    return instance_server_name(qEnvironmentVariable("USERNAME"), qEnvironmentVariable("SESSIONNAME"), QString());
#endif
}

QString instance_socket_path(const QString& server_name)
{
#ifdef Q_OS_UNIX
    return file_beside(server_name);
#else
    Q_UNUSED(server_name);
    return QString();
#endif
}

QString instance_lock_path(const QString& server_name)
{
    return file_beside(server_name) + QStringLiteral(".running");
}

#ifdef Q_OS_UNIX
// flock rather than QLockFile: QLockFile writes and syncs its file on every
// start, and the kernel lets go of a flock when the process dies. The empty
// file stays: removing it would let a later start lock a different file.
InstanceLock::InstanceLock(const QString& path)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid()) {
        release(); // someone else's file in a shared folder says nothing about us
        return;
    }
    int locked;
    do
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        state_ = State::Held;
        return;
    }
    const bool by_another = errno == EWOULDBLOCK;
    release();
    if (by_another)
        state_ = State::HeldByAnother;
}

InstanceLock::~InstanceLock()
{
    release();
}

void InstanceLock::release()
{
    if (fd_ >= 0)
        ::close(fd_); // lets go of the lock
    fd_ = -1;
    state_ = State::Unavailable;
}
#else
InstanceLock::InstanceLock(const QString& path)
    : file_(std::make_unique<QLockFile>(path))
{
    // Held for the whole run: only a dead owner makes the lock stale, never its age.
    file_->setStaleLockTime(0);
    if (file_->tryLock(0))
        state_ = State::Held;
    else if (file_->error() == QLockFile::LockFailedError)
        state_ = State::HeldByAnother;
}

InstanceLock::~InstanceLock() = default; // unlocks

void InstanceLock::release()
{
    if (file_)
        file_->unlock();
    file_.reset();
    state_ = State::Unavailable;
}
#endif
