// One running instance per user and display, and what its socket accepts.

#include "app/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using Role = SingleInstance::Role;
using namespace std::chrono_literals;

namespace {

// A second start runs in its own thread: its calls block while this thread
// serves the first instance.
std::future<Role> start_elsewhere(const QString& name, InstanceCommand command)
{
    return std::async(std::launch::async, [name, command] { return SingleInstance(name).start(command); });
}

// A start in a thread of its own with an event loop, so that the one that
// listens answers the others.
class Starter : public QThread {
public:
    Starter(QString name, std::shared_future<void> go)
        : name_(std::move(name))
        , go_(std::move(go))
    {
    }

    std::future<Role> role() { return role_.get_future(); }

protected:
    void run() override
    {
        go_.wait();
        SingleInstance instance(name_);
        role_.set_value(instance.start(InstanceCommand::Raise));
        exec(); // until quit()
    }

private:
    QString name_;
    std::shared_future<void> go_;
    std::promise<Role> role_;
};

bool ready(const std::future<Role>& future)
{
    return future.wait_for(0s) == std::future_status::ready;
}

// What a crashed instance leaves: a socket file nobody listens on.
bool leave_dead_socket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    if (fd < 0 || bytes.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void server_name_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("runtime_dir");
        QTest::addColumn<QString>("name");

        QTest::newRow("run-time folder") << "1000"
                                         << ":0"
                                         << "/run/user/1000"
                                         << "/run/user/1000/quillmere-1000-_0";
        QTest::newRow("screen number") << "1000"
                                       << ":0.1"
                                       << "/run/user/1000"
                                       << "/run/user/1000/quillmere-1000-_0";
        QTest::newRow("remote display") << "ann"
                                        << "host.example:10.0"
                                        << ""
                                        << "quillmere-ann-host.example_10";
        QTest::newRow("wayland") << "1000"
                                 << "wayland-0"
                                 << ""
                                 << "quillmere-1000-wayland-0";
        QTest::newRow("no display") << "ann"
                                    << ""
                                    << ""
                                    << "quillmere-ann-nodisplay";
        QTest::newRow("path in the parts") << "../x"
                                           << "/tmp/../etc"
                                           << ""
                                           << "quillmere-_._x-_tmp_.._etc";
        QTest::newRow("long parts") << QString(100, 'u') << ":0"
                                    << ""
                                    << "quillmere-" + QString(32, 'u') + "-_0";
    }

    void server_name()
    {
        QFETCH(QString, user);
        QFETCH(QString, display);
        QFETCH(QString, runtime_dir);
        QFETCH(QString, name);
        QCOMPARE(instance_server_name(user, display, runtime_dir), name);
    }

    void commands_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("command"); // -1: refused

        QTest::newRow("raise") << QByteArray("raise") << int(InstanceCommand::Raise);
        QTest::newRow("select") << QByteArray("select") << int(InstanceCommand::Select);
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("upper case") << QByteArray("SELECT") << -1;
        QTest::newRow("with argument") << QByteArray("select now") << -1;
        QTest::newRow("carriage return") << QByteArray("select\r") << -1;
        QTest::newRow("nul inside") << QByteArray("raise\0x", 7) << -1;
        QTest::newRow("shell") << QByteArray("$(touch /tmp/x)") << -1;
    }

    void commands()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, command);
        const auto parsed = parse_instance_command(line);
        QCOMPARE(parsed ? int(*parsed) : -1, command);
        if (parsed) // what is sent is what is understood
            QCOMPARE(instance_command_bytes(*parsed), line + '\n');
    }

    void second_start_hands_over()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("quillmere-test"));
        SingleInstance first(name);
        QCOMPARE(first.start(InstanceCommand::Raise), Role::Primary);
        QSignalSpy received(&first, &SingleInstance::command_received);

        for (InstanceCommand command : {InstanceCommand::Raise, InstanceCommand::Select}) {
            auto second = start_elsewhere(name, command);
            QTRY_VERIFY(ready(second));
            QCOMPARE(second.get(), Role::Delivered);
            QTRY_COMPARE(received.size(), 1);
            QCOMPARE(received.takeFirst().at(0).value<InstanceCommand>(), command);
        }
    }

    // Started twice at once (a double click on the menu entry): one window.
    void starts_at_once_agree_on_one_instance()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("quillmere-test"));
        std::promise<void> go;
        const std::shared_future<void> at_once = go.get_future().share();
        std::vector<std::unique_ptr<Starter>> starters;
        std::vector<std::future<Role>> roles;
        for (int i = 0; i < 6; ++i) {
            starters.push_back(std::make_unique<Starter>(name, at_once));
            roles.push_back(starters.back()->role());
            starters.back()->start();
        }
        go.set_value();
        int primary = 0;
        int delivered = 0;
        for (auto& role : roles) {
            // Each start blocks for at most about twice its 3 s time-out.
            if (role.wait_for(30s) != std::future_status::ready)
                continue;
            const Role got = role.get();
            primary += got == Role::Primary;
            delivered += got == Role::Delivered;
        }
        for (auto& starter : starters) {
            starter->quit();
            QVERIFY(starter->wait(30000));
        }
        QCOMPARE(primary, 1);
        QCOMPARE(delivered, 5);
    }

    void socket_of_a_crashed_instance_is_replaced()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("quillmere-test"));
        QVERIFY(leave_dead_socket(name));
        SingleInstance first(name);
        QCOMPARE(first.start(InstanceCommand::Raise), Role::Primary);
        QSignalSpy received(&first, &SingleInstance::command_received);
        auto second = start_elsewhere(name, InstanceCommand::Select);
        QTRY_VERIFY(ready(second));
        QCOMPARE(second.get(), Role::Delivered);
        QTRY_COMPARE(received.size(), 1);
    }

    void socket_is_private_and_goes_with_the_instance()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("quillmere-test"));
        {
            SingleInstance first(name);
            QCOMPARE(first.start(InstanceCommand::Raise), Role::Primary);
            QCOMPARE(first.socket_path(), name);
            const QFileInfo socket(name);
            QVERIFY(socket.exists());
            QCOMPARE(socket.permissions()
                         & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                     QFile::Permissions());
        }
        QVERIFY(!QFileInfo::exists(name));
    }

    void a_peer_that_does_not_confirm()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("quillmere-test"));
        QLocalServer mute;
        QVERIFY(mute.listen(name));
        connect(&mute, &QLocalServer::newConnection, &mute, [&] { delete mute.nextPendingConnection(); });
        auto second = start_elsewhere(name, InstanceCommand::Select);
        QTRY_VERIFY(ready(second));
        QCOMPARE(second.get(), Role::Unanswered);
    }

    void anything_else_is_ignored_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("logged");

        QTest::newRow("unknown word") << QByteArray("shutdown\n") << "ignored an unknown command: \"shutdown\"";
        QTest::newRow("shell") << QByteArray("select; rm -rf ~\n") << "ignored an unknown command";
        QTest::newRow("binary") << QByteArray("\x01\xff\x00select\n", 10) << "ignored an unknown command";
        QTest::newRow("over-long line") << QByteArray(200, 'a') + '\n' << "ignored an over-long message";
        QTest::newRow("no line end") << QByteArray(200, 'a') << "ignored an over-long message";
    }

    void anything_else_is_ignored()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("quillmere-test"));
        SingleInstance first(name);
        QCOMPARE(first.start(InstanceCommand::Raise), Role::Primary);
        QSignalSpy received(&first, &SingleInstance::command_received);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(logged)));
        QLocalSocket peer;
        peer.connectToServer(name);
        QVERIFY(peer.waitForConnected(5000));
        peer.write(message);
        QVERIFY(peer.waitForBytesWritten(5000));
        QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState); // dropped, no answer
        QVERIFY(peer.readAll().isEmpty());
        QVERIFY(received.isEmpty());

        // Still serving the real thing afterwards.
        auto second = start_elsewhere(name, InstanceCommand::Select);
        QTRY_VERIFY(ready(second));
        QCOMPARE(second.get(), Role::Delivered);
        QTRY_COMPARE(received.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
