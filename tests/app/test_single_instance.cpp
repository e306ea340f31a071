// One running instance per user and display: the lock that tells a start one
// runs, and what its socket accepts.

#include "app/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using Role = SingleInstance::Role;
using LockState = InstanceLock::State;
using namespace std::chrono_literals;

namespace {

// A second start runs in its own thread: its calls block while this thread
// serves the first instance.
std::future<Role> start_elsewhere(const QString& name, InstanceCommand command)
{
    // launch::async forces a real thread; a deferred call would run inside get() and block the
    // thread that has to serve it. The name and command are captured by value because the lambda
    // outlives this function's parameters. The SingleInstance is a temporary and is gone by the
    // time the role can be read. The returned future waits for the thread in its destructor, so a
    // test that leaves early still waits for the start to end.
    return std::async(std::launch::async, [name, command] { return SingleInstance(name).start(command); });
}

// A start in a thread of its own with an event loop, so that the one that
// listens answers the others.
class Starter : public QThread {
public:
    // The go signal is a shared_future so that several threads can wait on the same promise.
    Starter(QString name, std::shared_future<void> go)
        : name_(std::move(name))
        , go_(std::move(go))
    {
    }

    // Call it once per Starter: a promise gives out its future a single time, and a second
    // get_future() throws.
    std::future<Role> role() { return role_.get_future(); }

protected:
    // The instance is built here and not in the constructor, so that it belongs to this thread and
    // its events are handled by the exec() below. The role is published before exec(), while the
    // instance stays alive on the stack until the loop ends.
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

// Asks without waiting. QTRY_VERIFY can then poll it and run this thread's event loop in between,
// which the instance under test needs to answer; a plain get() here would block both sides.
template <typename T> bool ready(const std::future<T>& future)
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
    // A path as long as sun_path is refused too, since the last byte must stay zero to end the
    // string. The copy below writes no terminator and relies on the zeroed address.
    if (fd < 0 || bytes.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    // Closing a listening Unix socket does not remove its file. The path then still exists, but a
    // connect to it is refused.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

// A listener that says "ok" to anything, run by another user on a socket file
// that is ours (bound before giving up root): only the peer's credentials show
// whose it is. Needs root; a child process, since a process has one user.
class ForeignListener {
public:
    // The constructor returns once the child has reported through the pipe, or after ten seconds.
    // On any failure listening_ stays false, and the caller is expected to ask listening() before
    // using the socket.
    explicit ForeignListener(const QString& path)
    {
        const QByteArray bytes = path.toLocal8Bit();
        int pipe_fds[2];
        if (bytes.size() >= qsizetype(sizeof(sockaddr_un::sun_path)) || ::pipe(pipe_fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) { // only calls that are safe after fork from here
            ::close(pipe_fds[0]);
            // With a working socket serve() never returns, and the destructor's signal ends the
            // child. If the setup failed it does return, and _exit() leaves without running the
            // exit handlers and destructors copied from the parent.
            serve(bytes.constData(), pipe_fds[1]);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        // The parent has closed its own write end, so a child that dies before reporting closes
        // the pipe for good. poll() then wakes at once and read() gives 0 bytes, which counts as
        // not listening, instead of using up the time-out.
        pollfd ready{pipe_fds[0], POLLIN, 0};
        char answer = 0;
        listening_ = pid_ > 0 && ::poll(&ready, 1, 10000) == 1 && ::read(pipe_fds[0], &answer, 1) == 1 && answer == 'y';
        ::close(pipe_fds[0]);
    }

    ~ForeignListener()
    {
        // The check matters beyond tidiness: pid_ is -1 without a child, and kill(-1, ...) would
        // signal every process this user may signal, as root nearly the whole system. waitpid()
        // afterwards keeps the killed child from staying a zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool listening() const { return listening_; }

private:
    // Runs in the forked child, so it keeps to system calls and stack data. Allocating or calling
    // Qt could hang on a lock that another thread of the parent held at the fork.
    static void serve(const char* path, int report)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies by hand up to the terminating zero. The length was checked before the fork, and
        // the zeroed address supplies the end of the string.
        for (size_t i = 0; path[i] != 0; ++i)
            address.sun_path[i] = path[i];
        const uid_t nobody = 65534;
        // The order is the point. bind() comes first, so the file belongs to root; setgid() must
        // precede setuid(), which takes away the right to change the group; listen() comes last
        // because Linux records the credentials a client sees when the socket starts to listen.
        const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::setgid(nobody) == 0 && ::setuid(nobody) == 0 && ::listen(fd, 4) == 0;
        (void)!::write(report, ok ? "y" : "n", 1);
        // Answers before reading anything, so whatever a client sends would look confirmed if only
        // the reply counted.
        while (ok) {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer >= 0) {
                (void)!::write(peer, "ok\n", 3);
                ::close(peer);
            }
        }
    }

    // Stays -1 when the constructor gives up before the fork or the fork fails; the destructor
    // relies on that.
    pid_t pid_ = -1;
    bool listening_ = false;
};

// What is at a lock's path before it is taken.
enum class LockPlace { MissingFolder, DanglingLink, Folder, AnotherUsersFile };
// Who is at the socket when a start hands over to the running instance.
enum class Listener { Nobody, CrashedInstance, Mute };

} // namespace

// The tests that listen or lock use a name inside a QTemporaryDir, so they cannot meet a real
// running instance or each other. The one exception is the relative name in places_on_disk(),
// which carries a UUID instead. The first instance usually lives in the test's thread and is
// served by its event loop, while further starts block in threads of their own.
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
        // The screen part after the display number is dropped: ":0.1" gives the same name as ":0",
        // so both screens share one instance.
        QTest::newRow("screen number") << "1000"
                                       << ":0.1"
                                       << "/run/user/1000"
                                       << "/run/user/1000/quillmere-1000-_0";
        // Only the ".0" behind the colon goes; the dot in the host name stays and the colon
        // becomes "_". Without a run-time folder the result is a bare name and not a path.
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
        // Slashes become "_", so no part can lead out of the folder. A dot is replaced only at the
        // start of a part: "../x" gives "_._x", while the dots inside "/tmp/../etc" remain.
        QTest::newRow("path in the parts") << "../x"
                                           << "/tmp/../etc"
                                           << ""
                                           << "quillmere-_._x-_tmp_.._etc";
        // A part is cut to 32 characters, which helps the path fit the short limit of a Unix
        // socket address.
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
        // The length is given because the constructor would otherwise stop at the NUL and test a
        // plain "raise". Five letters, the NUL and the "x" make 7.
        QTest::newRow("nul inside") << QByteArray("raise\0x", 7) << -1;
        QTest::newRow("shell") << QByteArray("$(touch /tmp/x)") << -1;
    }

    void commands()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, command);
        const auto parsed = parse_instance_command(line);
        // An empty result is mapped to -1, so that refused and accepted rows go through one
        // comparison.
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

        // Both commands go to the same first instance, which shows that answering one start leaves
        // it ready for the next.
        for (InstanceCommand command : {InstanceCommand::Raise, InstanceCommand::Select}) {
            auto second = start_elsewhere(name, command);
            QTRY_VERIFY(ready(second));
            QCOMPARE(second.get(), Role::Delivered);
            // The second start may have its answer before the signal is seen here, so the count is
            // waited for. takeFirst() then empties the spy, and the next round counts from zero
            // again.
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
        // Holds all six threads back until set_value(), so that their starts overlap as closely as
        // possible.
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
        // A late role is skipped and not asserted here. Returning now would destroy threads that
        // still run, which Qt treats as fatal; the missing role makes the totals below fail
        // instead.
        for (auto& role : roles) {
            // Each start blocks for at most about twice its 3 s time-out.
            if (role.wait_for(30s) != std::future_status::ready)
                continue;
            const Role got = role.get();
            primary += got == Role::Primary;
            delivered += got == Role::Delivered;
        }
        // The loops are stopped only after the roles are in. The primary must keep answering until
        // then, and if it ended early a later start could become primary as well.
        for (auto& starter : starters) {
            starter->quit();
            QVERIFY(starter->wait(30000));
        }
        QCOMPARE(primary, 1);
        // One and five add up to all six, so no start ended as Alone or Unanswered.
        QCOMPARE(delivered, 5);
    }

    void socket_of_a_crashed_instance_is_replaced()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("quillmere-test"));
        // The leftover file would make a plain bind() fail with "address in use". Becoming Primary
        // means that it was replaced, and the second start below shows that the new socket really
        // answers.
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
            // Masks out the owner's bits and compares the rest with no permissions at all, so any
            // access for group or others fails the test.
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
        // Takes each connection and closes it without a word. The connect succeeds but no
        // confirmation follows, which must give Unanswered and not Delivered. The handler runs
        // while QTRY_VERIFY spins this thread's event loop.
        connect(&mute, &QLocalServer::newConnection, &mute, [&] { delete mute.nextPendingConnection(); });
        auto second = start_elsewhere(name, InstanceCommand::Select);
        QTRY_VERIFY(ready(second));
        QCOMPARE(second.get(), Role::Unanswered);
    }

    // The socket where QLocalServer puts it, and the lock beside it.
    void places_on_disk_data()
    {
        QTest::addColumn<bool>("absolute");
        QTest::newRow("in the run-time folder") << true;
        QTest::newRow("in the temp folder") << false;
    }

    void places_on_disk()
    {
        QFETCH(bool, absolute);
        QTemporaryDir dir;
        // A relative name lands in the temp folder shared with other programs and test runs, so it
        // needs to be unique by itself.
        const QString unique = QStringLiteral("quillmere-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString name = absolute ? dir.filePath(unique) : unique;
        QLocalServer server;
        QVERIFY(server.listen(name));
        // Compared with what a live QLocalServer reports, not with a path spelled out here, so the
        // test notices if Qt's placing and the function's differ.
        QCOMPARE(instance_socket_path(name), server.fullServerName());
        QCOMPARE(SingleInstance(name).socket_path(), server.fullServerName());
        QCOMPARE(instance_lock_path(name), server.fullServerName() + QStringLiteral(".running"));
    }

    void lock_is_held_by_one_at_a_time()
    {
        QTemporaryDir dir;
        const QString path = instance_lock_path(dir.filePath(QStringLiteral("quillmere-test")));
        auto running = std::make_unique<InstanceLock>(path);
        QCOMPARE(running->state(), LockState::Held);
        QCOMPARE(QFileInfo(path).permissions()
                     & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // Each open of the file is a lock of its own, as in another process.
        QCOMPARE(InstanceLock(path).state(), LockState::HeldByAnother);

        // An instance that could not listen lets the next start be the first.
        running->release();
        // After release() this object reports Unavailable although the path is free: it does not
        // take the lock again, and a new InstanceLock is needed for that.
        QCOMPARE(running->state(), LockState::Unavailable);
        // The new lock is built before the assignment destroys the old object. It can be Held only
        // because release() has already let go; without that it would find the lock held by
        // another.
        running = std::make_unique<InstanceLock>(path);
        QCOMPARE(running->state(), LockState::Held);

        // One that ends lets go; the file stays, so that every start locks the same one.
        running.reset();
        // If the file were deleted, one start could hold a lock on the removed file while the next
        // created and locked a new one at the same path, and both would believe they were first.
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(InstanceLock(path).state(), LockState::Held);
    }

    void lock_unavailable_data()
    {
        QTest::addColumn<LockPlace>("place");
        QTest::newRow("folder missing") << LockPlace::MissingFolder;
        QTest::newRow("link to elsewhere") << LockPlace::DanglingLink;
        QTest::newRow("a folder") << LockPlace::Folder;
        QTest::newRow("another user's file") << LockPlace::AnotherUsersFile;
    }

    void lock_unavailable()
    {
        QFETCH(LockPlace, place);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("quillmere-test.running"));
        const QString target = dir.filePath(QStringLiteral("target"));
        switch (place) {
        case LockPlace::MissingFolder: path = dir.filePath(QStringLiteral("missing/quillmere-test.running")); break;
        case LockPlace::DanglingLink: QVERIFY(QFile::link(target, path)); break;
        case LockPlace::Folder: QVERIFY(QDir(dir.path()).mkdir(QFileInfo(path).fileName())); break;
        // This row gets past the skip only as root, whom file permissions do not stop from opening
        // the file. Unavailable therefore has to come from looking at who owns it.
        case LockPlace::AnotherUsersFile: {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
                QSKIP("only root can give a file away");
            break;
        }
        }
        InstanceLock lock(path);
        QCOMPARE(lock.state(), LockState::Unavailable);
        QVERIFY(!QFileInfo::exists(target)); // nothing made through the link
    }

    // The running instance listens only once its window has shown; a start
    // that found its lock held keeps trying until then.
    void hand_over_reaches_an_instance_that_listens_later()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("quillmere-test"));
        SingleInstance running(name);
        QSignalSpy received(&running, &SingleInstance::command_received);
        // Starts as a value the test does not expect, so a timer that never fired fails the
        // comparison with Primary below.
        Role running_role = Role::Alone;
        // The timer fires in this thread once QTRY_VERIFY_WITH_TIMEOUT runs the event loop. For
        // about 200 ms the other thread finds nothing to connect to and has to retry within its 10
        // s.
        QTimer::singleShot(200, &running, [&] { running_role = running.start(InstanceCommand::Raise); });
        auto second = std::async(std::launch::async, [name] {
            return SingleInstance(name).hand_over_to_running(InstanceCommand::Select, 10000);
        });
        // Waits longer than the hand-over's own 10 s, so a failure shows up as its role and not as
        // a time-out here.
        QTRY_VERIFY_WITH_TIMEOUT(ready(second), 30000);
        QCOMPARE(second.get(), Role::Delivered);
        QCOMPARE(running_role, Role::Primary);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.takeFirst().at(0).value<InstanceCommand>(), InstanceCommand::Select);
    }

    void hand_over_to_running_unanswered_data()
    {
        QTest::addColumn<Listener>("listener");
        QTest::newRow("nobody ever listens") << Listener::Nobody;
        QTest::newRow("socket of a crashed instance") << Listener::CrashedInstance;
        QTest::newRow("does not confirm") << Listener::Mute;
    }

    void hand_over_to_running_unanswered()
    {
        QFETCH(Listener, listener);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("quillmere-test"));
        QLocalServer mute;
        if (listener == Listener::CrashedInstance)
            QVERIFY(leave_dead_socket(name));
        if (listener == Listener::Mute) {
            QVERIFY(mute.listen(name));
            connect(&mute, &QLocalServer::newConnection, &mute, [&] { delete mute.nextPendingConnection(); });
        }
        auto second = std::async(std::launch::async, [name] {
            SingleInstance instance(name);
            const Role role = instance.hand_over_to_running(InstanceCommand::Select, 300);
            // The file is looked for while the instance still exists. After its destructor a
            // socket it had wrongly opened could be gone again, and the check would miss it.
            return std::pair(role, QFileInfo::exists(name));
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready(second), 30000);
        // The socket must be as it was before: absent if nobody listened, otherwise still there. A
        // dead socket is thus left in place here, unlike in start(), which replaces it.
        const auto [role, socket_there] = second.get();
        QCOMPARE(role, Role::Unanswered);
        // It never listens in the running instance's place.
        QCOMPARE(socket_there, listener != Listener::Nobody);
    }

    void a_socket_served_by_another_user_is_not_trusted()
    {
        if (::getuid() != 0)
            QSKIP("needs root to listen as another user");
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("quillmere-test"));
        const ForeignListener foreign(name);
        if (!foreign.listening())
            QSKIP("cannot listen as another user here");
        QCOMPARE(QFileInfo(name).ownerId(), ::getuid()); // the file alone would pass

        const QRegularExpression logged(QStringLiteral("is served by another user"));
        // Each ignoreMessage() covers a single warning and fails the test if it does not come, so
        // it is set again before the second call.
        QTest::ignoreMessage(QtWarningMsg, logged);
        QCOMPARE(SingleInstance(name).hand_over_to_running(InstanceCommand::Select, 2000), Role::Unanswered);
        QTest::ignoreMessage(QtWarningMsg, logged);
        // A start refuses both ways out: it does not take the foreign "ok" as Delivered, and it
        // does not replace the live socket to become Primary. It runs as Alone.
        QCOMPARE(SingleInstance(name).start(InstanceCommand::Select, 2000), Role::Alone);
    }

    void anything_else_is_ignored_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("logged");

        QTest::newRow("unknown word") << QByteArray("shutdown\n") << "ignored an unknown command: \"shutdown\"";
        QTest::newRow("shell") << QByteArray("select; rm -rf ~\n") << "ignored an unknown command";
        // The explicit length keeps the NUL and what follows it: three odd bytes, "select" and the
        // line end make 10. The valid word at the end must not be picked out of the rest.
        QTest::newRow("binary") << QByteArray("\x01\xff\x00select\n", 10) << "ignored an unknown command";
        QTest::newRow("over-long line") << QByteArray(200, 'a') + '\n' << "ignored an over-long message";
        // No line end ever comes, so the message has to be dropped for its length alone; waiting
        // for a full line would keep the connection open.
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

        // The text is escaped to be matched literally, and it may stand anywhere in the warning,
        // so a row can give just the start of it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(logged)));
        QLocalSocket peer;
        peer.connectToServer(name);
        // Works although the first instance lives in this same blocked thread: the system
        // completes the connection from the listen queue before anyone accepts it. The message is
        // read only when QTRY_COMPARE below runs the event loop.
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
