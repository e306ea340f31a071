#pragma once

#include "app/instance_place.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

// What a second start may ask of the running instance. Nothing else is
// accepted over the socket.
enum class InstanceCommand { Raise, Select };

// One command as it travels: a word and a line end.
QByteArray instance_command_bytes(InstanceCommand command);
// A received line (without its end); nothing for anything unknown.
std::optional<InstanceCommand> parse_instance_command(const QByteArray& line);

// One running Quillmere per user and display. The first start listens on a
// local socket; later starts hand it their command and end.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Primary, // this process listens; commands arrive as command_received
        Delivered, // another instance runs and took the command
        Unanswered, // another instance runs but did not confirm in time
        Alone, // no socket to be had: run without one
    };

    explicit SingleInstance(QString server_name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Connects to a running instance and sends `command`, or else (removing a
    // socket left by a crashed instance) starts listening. Blocks for at most
    // about `timeout_ms` twice.
    Role start(InstanceCommand command, int timeout_ms = 3000);
    // For a start that knows another instance runs (its InstanceLock is held
    // elsewhere): that one listens only once its window has shown, so this
    // keeps trying to connect until `timeout_ms` have passed, then sends
    // `command`. Delivered or Unanswered; never listens. Blocks for at most
    // about `timeout_ms` twice.
    Role hand_over_to_running(InstanceCommand command, int timeout_ms = 3000);

    // For the start that holds the InstanceLock: listens at once (removing a
    // socket left by a crashed instance). False when no socket can be had.
    bool listen();

    const QString& server_name() const { return server_name_; }
    // Where the socket is on disk (Unix), for checks.
    QString socket_path() const;

signals:
    void command_received(InstanceCommand command);

private:
    std::optional<Role> hand_over(InstanceCommand command, int timeout_ms);
    void on_connection();
    void on_line(QLocalSocket* socket);

    QString server_name_;
    QLocalServer* server_ = nullptr;
};
