#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

// What a second start may ask of the running instance. Nothing else is
// accepted over the socket.
enum class InstanceCommand { Raise, Select };

// The socket name for one user on one display, made of safe characters only;
// `runtime_dir` (the user's private run-time folder, if any) is where it lives.
QString instance_server_name(const QString& user, const QString& display, const QString& runtime_dir);
// The same for this process: the user running it and the display it will use.
QString current_instance_server_name();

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

    const QString& server_name() const { return server_name_; }
    // Where the socket is on disk (Unix), for checks.
    QString socket_path() const;

signals:
    void command_received(InstanceCommand command);

private:
    std::optional<Role> hand_over(InstanceCommand command, int timeout_ms);
    bool listen();
    void on_connection();
    void on_line(QLocalSocket* socket);

    QString server_name_;
    QLocalServer* server_ = nullptr;
};
