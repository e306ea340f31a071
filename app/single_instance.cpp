#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

// On by default: a refused command is worth a line on standard error.
Q_LOGGING_CATEGORY(lc_instance, "quillmere.instance", QtInfoMsg)

namespace {

// Longer than any command; more is not read.
constexpr qint64 kMaxLine = 64;
// A peer that sends no whole line in this time is dropped.
constexpr int kIdleMs = 5000;

void pause_until(const QDeadlineTimer& deadline, int pause_ms)
{
    QThread::msleep(std::clamp<qint64>(deadline.remainingTime(), 0, pause_ms));
}

// Held while one start decides between handing over and listening, so that
// two starts at once do not both listen.
std::unique_ptr<InstanceLock> take_start_lock(const QString& path, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    for (int pause_ms = 1;; pause_ms = std::min(pause_ms * 2, 50)) {
        auto lock = std::make_unique<InstanceLock>(path);
        if (lock->state() != InstanceLock::State::HeldByAnother || deadline.hasExpired())
            return lock;
        // The other start holds it only while it connects or starts listening.
        lock.reset();
        pause_until(deadline, pause_ms);
    }
}

// In a shared folder someone else may have put a socket of our name.
bool belongs_to_another_user(const QString& socket_path)
{
#ifdef Q_OS_UNIX
    const QFileInfo socket_file(socket_path);
    return socket_file.exists() && socket_file.ownerId() != ::getuid();
#else
    Q_UNUSED(socket_path);
    return false;
#endif
}

// The file's owner is looked at before connecting; this also covers a socket
// another user put there in between.
bool peer_is_this_user(const QLocalSocket& socket)
{
#if defined(Q_OS_LINUX)
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == ::getuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(int(socket.socketDescriptor()), &uid, &gid) == 0 && uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true; // a named pipe: no peer check here
#endif
}

// Sends `command` to the running instance and waits for it to confirm.
SingleInstance::Role exchange(QLocalSocket& socket, InstanceCommand command, int timeout_ms)
{
    socket.write(instance_command_bytes(command));
    if (!socket.waitForBytesWritten(timeout_ms))
        return SingleInstance::Role::Unanswered;
    QByteArray reply;
    const QDeadlineTimer deadline(timeout_ms);
    while (!reply.contains('\n') && reply.size() < kMaxLine
           && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime()))))
        reply += socket.read(kMaxLine);
    return reply.startsWith("ok\n") ? SingleInstance::Role::Delivered : SingleInstance::Role::Unanswered;
}

} // namespace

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
    return instance_socket_path(server_name_);
}

SingleInstance::Role SingleInstance::start(InstanceCommand command, int timeout_ms)
{
    // Two starts at once: the second waits until the first listens.
    const QString lock_path = (socket_path().isEmpty() ? QDir(QDir::tempPath()).filePath(server_name_) : socket_path())
        + QStringLiteral(".lock");
    const auto lock = take_start_lock(lock_path, timeout_ms);
    if (lock->state() != InstanceLock::State::Held)
        qCWarning(lc_instance) << "could not take" << lock_path << "- going on without it";

    if (const auto role = hand_over(command, timeout_ms))
        return *role;
    return listen() ? Role::Primary : Role::Alone;
}

std::optional<SingleInstance::Role> SingleInstance::hand_over(InstanceCommand command, int timeout_ms)
{
    if (belongs_to_another_user(socket_path())) {
        qCWarning(lc_instance) << socket_path() << "belongs to another user; running on its own";
        return Role::Alone;
    }
    QLocalSocket socket;
    socket.connectToServer(server_name_);
    if (!socket.waitForConnected(timeout_ms))
        return std::nullopt; // nobody listens
    if (!peer_is_this_user(socket)) {
        qCWarning(lc_instance) << server_name_ << "is served by another user; running on its own";
        return Role::Alone;
    }
    return exchange(socket, command, timeout_ms);
}

SingleInstance::Role SingleInstance::hand_over_to_running(InstanceCommand command, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    for (int pause_ms = 2;; pause_ms = std::min(pause_ms * 2, 50)) {
        if (belongs_to_another_user(socket_path())) {
            qCWarning(lc_instance) << socket_path() << "belongs to another user; cannot reach the running instance";
            return Role::Unanswered;
        }
        QLocalSocket socket;
        socket.connectToServer(server_name_);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
            if (!peer_is_this_user(socket)) {
                qCWarning(lc_instance) << server_name_
                                       << "is served by another user; cannot reach the running instance";
                return Role::Unanswered;
            }
            return exchange(socket, command, timeout_ms);
        }
        // Not listening yet (or a socket its crashed predecessor left, which it replaces).
        if (deadline.hasExpired())
            return Role::Unanswered;
        pause_until(deadline, pause_ms);
    }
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
