#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

// On by default: a refused command is worth a line on standard error.
Q_LOGGING_CATEGORY(lc_instance, "quillmere.instance", QtInfoMsg)

namespace {

constexpr qsizetype kMaxPart = 32;
// Longer than any command; more is not read.
constexpr qint64 kMaxLine = 64;
// A peer that sends no whole line in this time is dropped.
constexpr int kIdleMs = 5000;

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

// Held while one start decides between handing over and listening, so that
// two starts at once do not both listen.
class StartLock {
public:
    StartLock(const QString& path, int timeout_ms);
    ~StartLock();
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    bool held() const { return held_; }

private:
    bool held_ = false;
#ifdef Q_OS_UNIX
    int fd_ = -1;
#else
    QLockFile file_;
#endif
};

#ifdef Q_OS_UNIX
// flock rather than QLockFile: QLockFile writes and syncs its file to disk on
// every start (milliseconds before the window can show when the folder is on
// disk), and a lock the kernel holds goes with a process that dies. The empty
// file stays: removing it would let a later start lock a different file.
StartLock::StartLock(const QString& path, int timeout_ms)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0 || status.st_uid != ::getuid())
        return; // someone else's file in a shared folder: no lock
    const QDeadlineTimer deadline(timeout_ms);
    for (int pause_ms = 1;; pause_ms = std::min(pause_ms * 2, 50)) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            return;
        // The other start holds it only while it connects or starts listening.
        QThread::msleep(std::clamp<qint64>(deadline.remainingTime(), 0, pause_ms));
    }
}

StartLock::~StartLock()
{
    if (fd_ >= 0)
        ::close(fd_); // lets go of the lock
}
#else
StartLock::StartLock(const QString& path, int timeout_ms)
    : file_(path)
{
    held_ = file_.tryLock(timeout_ms);
}

StartLock::~StartLock() = default;
#endif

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

QByteArray instance_command_bytes(InstanceCommand command)
{
    switch (command) {
    case InstanceCommand::Raise: return QByteArrayLiteral("raise\n");
    case InstanceCommand::Select: return QByteArrayLiteral("select\n");
    }
    return {};
}

std::optional<InstanceCommand> parse_instance_command(const QByteArray& line)
{
    if (line == "raise")
        return InstanceCommand::Raise;
    if (line == "select")
        return InstanceCommand::Select;
    return std::nullopt;
}

SingleInstance::SingleInstance(QString server_name, QObject* parent)
    : QObject(parent)
    , server_name_(std::move(server_name))
{
}

SingleInstance::~SingleInstance() = default; // the server removes its socket

QString SingleInstance::socket_path() const
{
#ifdef Q_OS_UNIX
    return QDir::isAbsolutePath(server_name_) ? server_name_ : QDir(QDir::tempPath()).filePath(server_name_);
#else
    return QString();
#endif
}

SingleInstance::Role SingleInstance::start(InstanceCommand command, int timeout_ms)
{
    // Two starts at once: the second waits until the first listens.
    const QString lock_path = (socket_path().isEmpty() ? QDir(QDir::tempPath()).filePath(server_name_) : socket_path())
        + QStringLiteral(".lock");
    const StartLock lock(lock_path, timeout_ms);
    if (!lock.held())
        qCWarning(lc_instance) << "could not take" << lock_path << "- going on without it";

    if (const auto role = hand_over(command, timeout_ms))
        return *role;
    return listen() ? Role::Primary : Role::Alone;
}

std::optional<SingleInstance::Role> SingleInstance::hand_over(InstanceCommand command, int timeout_ms)
{
#ifdef Q_OS_UNIX
    // In a shared folder someone else may have put a socket of our name.
    const QFileInfo socket_file(socket_path());
    if (socket_file.exists() && socket_file.ownerId() != ::getuid()) {
        qCWarning(lc_instance) << socket_file.filePath() << "belongs to another user; running on its own";
        return Role::Alone;
    }
#endif
    QLocalSocket socket;
    socket.connectToServer(server_name_);
    if (!socket.waitForConnected(timeout_ms))
        return std::nullopt; // nobody listens
    socket.write(instance_command_bytes(command));
    if (!socket.waitForBytesWritten(timeout_ms))
        return Role::Unanswered;
    QByteArray reply;
    const QDeadlineTimer deadline(timeout_ms);
    while (!reply.contains('\n') && reply.size() < kMaxLine
           && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime()))))
        reply += socket.read(kMaxLine);
    return reply.startsWith("ok\n") ? Role::Delivered : Role::Unanswered;
}

bool SingleInstance::listen()
{
    // Nobody answered, so a socket file left here is from a crashed instance.
    QLocalServer::removeServer(server_name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(server_name_)) {
        qCWarning(lc_instance) << "cannot listen on" << server_name_ << ":" << server_->errorString()
                               << "- a second start will open a second window";
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
    return true;
}

void SingleInstance::on_connection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { on_line(socket); });
        QTimer::singleShot(kIdleMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            on_line(socket);
    }
}

void SingleInstance::on_line(QLocalSocket* socket)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= kMaxLine) {
            qCWarning(lc_instance) << "ignored an over-long message";
            socket->abort();
        }
        return;
    }
    QByteArray line = socket->readLine(kMaxLine);
    if (!line.endsWith('\n')) {
        qCWarning(lc_instance) << "ignored an over-long message";
        socket->abort();
        return;
    }
    line.chop(1);
    const auto command = parse_instance_command(line);
    if (!command) {
        // Only ever matched against the known words above, never run.
        qCWarning(lc_instance) << "ignored an unknown command:" << line;
        socket->abort();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    emit command_received(*command);
}
