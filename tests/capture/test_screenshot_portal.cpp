// The portal client against a fake Screenshot portal on a private session bus
// (CTest runs this under dbus-run-session with data/private_bus.conf, a bus
// that starts no real service). The fake answers before it returns the call,
// as a quick portal may, so a client that listens too late misses the answer.

#include "capture/screenshot_portal.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fake owns this name, and `initTestCase` looks for it first. `kPath` is where it takes the
// screenshot call; request objects live on paths below it.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Each data row picks one of these. `NoInterface` and `NotThere` leave no entry in the fake's
// `calls`: the first is refused before it is logged, the second never reaches the fake.
enum class Behaviour {
    Answer, // success, uri of `picture`
    Cancel, // response 1
    Fail, // response 2
    Silent, // returns the handle, never answers
    NoReturn, // neither returns the call nor answers
    NoInterface, // a portal without the Screenshot interface
    NotThere, // nobody owns the portal's name
    ImpostorFirst, // another peer sends a success first, then the portal cancels
};

// Fired by the test, never by time.
class ManualDeadline : public Deadline {
public:
    // No clock runs here. The callback is kept until `fire()` or `stop()`, and a second start
    // replaces the first.
    void start(std::chrono::milliseconds after, std::function<void()> expired) override
    {
        after_ = after;
        expired_ = std::move(expired);
    }
    // Being armed is nothing more than holding a callback, so dropping it disarms the deadline.
    void stop() override { expired_ = nullptr; }
    bool armed() const { return bool(expired_); }
    std::chrono::milliseconds after() const { return after_; }
    void fire()
    {
        // The callback is moved out before it runs, so it may call `start()` or `stop()` on this
        // object without destroying the function being executed. A start made from inside it also
        // survives, since nothing is cleared afterwards.
        auto expired = std::move(expired_);
        // A moved-from `std::function` has an unspecified value; only the explicit null makes
        // `armed()` false for sure.
        expired_ = nullptr;
        if (expired)
            expired();
    }

private:
    std::chrono::milliseconds after_{0};
    std::function<void()> expired_;
};

// org.freedesktop.portal.Desktop on a connection of its own.
class FakePortal : public QDBusVirtualObject {
public:
    // `connectToBus` hands back the existing connection when the name is already known, so every
    // fake needs a name of its own. The two connections have different unique names on the bus,
    // which is how a receiver can tell the portal's signals from the impostor's.
    explicit FakePortal(const QString& name)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
        , impostor_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name + QStringLiteral("_impostor")))
    {
        // `SubPath` also routes messages for paths below `kPath` to this object. Without it a
        // `Close` sent to a request path would never reach `handleMessage`.
        bus_.registerVirtualObject(kPath, this, QDBusConnection::SubPath);
    }
    ~FakePortal() override
    {
        // Qt keeps a named connection open after this object is gone, so the path and the service
        // name must be given back by hand. A name still held would block the next fake and give
        // the "no portal" row an owner.
        bus_.unregisterObject(kPath, QDBusConnection::UnregisterTree);
        bus_.unregisterService(kService);
    }

    // Kept apart from the constructor so that a test can have a fake that nobody can find. It
    // returns false when the name could not be taken.
    bool take_name() { return bus_.registerService(kService); }

    // Read when a call is handled, not when it is sent, so a test may change it between two
    // requests.
    Behaviour behaviour = Behaviour::Answer;
    QString uri; // of the picture a success names
    QString impostor_uri; // of the picture the impostor names
    // `handleMessage` appends to `calls` and `handles` together, so the same index in both means
    // the same request.
    QList<QDBusMessage> calls;
    QStringList handles; // request paths the portal answered on
    QStringList closed; // request paths closed by the client

    // A success on the last request's path, after the request has ended.
    void answer_late() { bus_.send(response(handles.last(), 0, uri)); }

    // `QDBusVirtualObject` demands this. No interface is described; calls are matched by hand in
    // `handleMessage`.
    QString introspect(const QString&) const override { return {}; }

    // Returns true when the message has been dealt with, even if no reply was sent, and false to
    // leave it to Qt. For a screenshot call the order is: log it, send the signal, then return the
    // handle.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // `Close` arrives on the request's own path, so it has to be matched before the check that
        // only lets `kPath` through.
        if (message.interface() == kRequestInterface && message.member() == QLatin1String("Close")) {
            closed << message.path();
            connection.send(message.createReply());
            return true;
        }
        if (message.path() != kPath || message.member() != QLatin1String("Screenshot"))
            return false;
        // Refused before anything is logged: for the test, a portal without the interface has seen
        // no call.
        if (behaviour == Behaviour::NoInterface) {
            connection.send(message.createErrorReply(
                QDBusError::UnknownMethod, QStringLiteral("No such interface “org.freedesktop.portal.Screenshot”")));
            return true;
        }
        calls << message;
        // The options are the second argument, after the parent window. They arrive still
        // marshalled, so `qdbus_cast` has to unpack them. A missing argument would give an empty
        // map and so an empty token.
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(1));
        // For a received message `service()` is the sender's unique name. A client `:1.42` with
        // token `tok` gets a path ending in `/request/1_42/tok`. The client's own function builds
        // it here, so the `request_path` test checks the format against literal paths.
        const QString handle =
            ScreenshotPortal::request_path(message.service(), options.value(QStringLiteral("handle_token")).toString());
        handles << handle;
        switch (behaviour) {
        case Behaviour::Answer: connection.send(response(handle, 0, uri)); break;
        case Behaviour::Cancel: connection.send(response(handle, 1, {})); break;
        case Behaviour::Fail: connection.send(response(handle, 2, {})); break;
        case Behaviour::ImpostorFirst:
            // Path, interface and member are the same as in the portal's own signal; only the
            // sender differs. A client that matches on the path alone would take this picture.
            impostor_.send(response(handle, 0, impostor_uri));
            // A round trip: the bus has passed the impostor's signal on before
            // it answers, so the client sees it before the portal's.
            impostor_.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
            connection.send(response(handle, 1, {}));
            break;
        // `Silent` and `NoReturn` end up here: no signal is sent for either.
        default: break;
        }
        // Sent after the signal on the same connection, so the client receives the answer first
        // and must already be listening on a path it worked out itself.
        if (behaviour != Behaviour::NoReturn)
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        return true;
    }

private:
    // The `Response` signal carries a `uint` code and a map of results; the code must stay
    // unsigned to go out with the right D-Bus type. An empty uri leaves the key out altogether, as
    // in the cancelled and failed answers.
    static QDBusMessage response(const QString& handle, uint code, const QString& uri)
    {
        QDBusMessage signal = QDBusMessage::createSignal(handle, kRequestInterface, QStringLiteral("Response"));
        QVariantMap results;
        if (!uri.isEmpty())
            results.insert(QStringLiteral("uri"), uri);
        signal << code << results;
        return signal;
    }

    QDBusConnection bus_;
    QDBusConnection impostor_;
};

// The portal's picture and the impostor's differ only in colour, so comparing images shows whose
// file was read. The format is fixed because `QImage` treats images of different formats as
// unequal.
QImage picture(QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixel(5, 7, qRgb(1, 2, 3)); // not one colour: the pixels must come through
    return image;
}

} // namespace

// Lets `Behaviour` travel through a test data column. It has to stand outside the namespaces and
// before the first `addColumn<Behaviour>`.
Q_DECLARE_METATYPE(Behaviour)

class TestScreenshotPortal : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Both are set once in `initTestCase` and shared by later tests, so no test may delete or
    // change the files they name.
    QString picture_uri_;
    QString impostor_uri_;

    // The suffix selects the file format. Callers use `.png`, which is lossless, so the pixels
    // read back can be compared exactly.
    QString save(const QImage& image, const QString& name)
    {
        const QString path = dir_.filePath(name);
        image.save(path);
        return QUrl::fromLocalFile(path).toString();
    }

private slots:
    // Runs once before the other tests; a skip in here skips them all.
    void initTestCase()
    {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        // Must come before the next check, since `interface()` is null without a connection.
        if (!bus.isConnected())
            QSKIP("No session bus: run this test under dbus-run-session (CTest does).");
        // Never stand in for the desktop's real portal.
        if (bus.interface()->isServiceRegistered(kService)
            || bus.interface()->activatableServiceNames().value().contains(kService))
            QSKIP("This session bus has a real desktop portal: run under dbus-run-session "
                  "--config-file=tests/capture/data/private_bus.conf (CTest does).");
        QVERIFY(dir_.isValid());
        picture_uri_ = save(picture(Qt::darkCyan), QStringLiteral("shot.png"));
        impostor_uri_ = save(picture(Qt::red), QStringLiteral("impostor.png"));
    }

    // The leading colon is dropped and dots become underscores, because a D-Bus object path allows
    // neither.
    void request_path_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("path");
        QTest::newRow("unique name") << ":1.42"
                                     << "/org/freedesktop/portal/desktop/request/1_42/tok";
        // Catches a replacement that stops at the first dot.
        QTest::newRow("several dots") << ":1.2.3"
                                      << "/org/freedesktop/portal/desktop/request/1_2_3/tok";
    }
    void request_path()
    {
        QFETCH(QString, sender);
        QFETCH(QString, path);
        QCOMPARE(ScreenshotPortal::request_path(sender, QStringLiteral("tok")), path);
    }

    // `fire_deadline` is set just for the two rows in which nothing would ever end the request by
    // itself.
    void answers_data()
    {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<QString>("uri"); // named by a success
        QTest::addColumn<bool>("fire_deadline"); // the portal stays silent
        QTest::addColumn<QStringList>("error_parts"); // empty: the picture comes through

        // The folder exists but this file is never created, so reading it is what fails.
        const QString missing = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("gone.png"))).toString();
        QFile not_png(dir_.filePath(QStringLiteral("not.png")));
        // Named like a picture but holding text, so the outcome has to depend on the content and
        // not on the suffix.
        not_png.open(QIODevice::WriteOnly);
        not_png.write("this is not a picture");
        not_png.close();
        const QString not_picture = QUrl::fromLocalFile(not_png.fileName()).toString();
        const QStringList timed_out{QStringLiteral("screenshot portal did not answer within 5 seconds")};
        // Both the missing portal and the missing interface must name all four packages, so the
        // user can pick the one for their desktop.
        const QStringList backends{QStringLiteral("xdg-desktop-portal-gnome"), QStringLiteral("xdg-desktop-portal-kde"),
                                   QStringLiteral("xdg-desktop-portal-wlr"), QStringLiteral("xdg-desktop-portal-gtk")};

        QTest::newRow("picture") << Behaviour::Answer << picture_uri_ << false << QStringList{};
        QTest::newRow("cancelled") << Behaviour::Cancel << QString() << false
                                   << QStringList{QStringLiteral("screenshot portal cancelled")};
        QTest::newRow("failed") << Behaviour::Fail << QString() << false
                                << QStringList{QStringLiteral("screenshot portal could not take the screenshot")};
        // This row and the next differ only in whether the method call itself returns. Both must
        // end in the same time-out message.
        QTest::newRow("never answers") << Behaviour::Silent << QString() << true << timed_out;
        QTest::newRow("never returns the call") << Behaviour::NoReturn << QString() << true << timed_out;
        QTest::newRow("no portal") << Behaviour::NotThere << QString() << false
                                   << QStringList{QStringLiteral("No screenshot portal"),
                                                  QStringLiteral("org.freedesktop.portal.Desktop"),
                                                  QStringLiteral("Install xdg-desktop-portal and")}
                + backends;
        QTest::newRow("no screenshot interface")
            << Behaviour::NoInterface << QString() << false
            << QStringList{QStringLiteral("org.freedesktop.portal.Screenshot is missing")} + backends;
        QTest::newRow("file vanished") << Behaviour::Answer << missing << false
                                       << QStringList{QStringLiteral("could not be read"), QUrl(missing).toLocalFile()};
        QTest::newRow("not a picture") << Behaviour::Answer << not_picture << false
                                       << QStringList{QStringLiteral("is not a picture"),
                                                      QUrl(not_picture).toLocalFile()};
        // A success whose uri has no local path: it counts as an answer without a file, and
        // nothing is to be fetched.
        QTest::newRow("not a local file") << Behaviour::Answer << QStringLiteral("https://example.invalid/x.png")
                                          << false << QStringList{QStringLiteral("without a picture file")};
        // The portal's own answer is a cancel, so any picture here would mean that the impostor
        // was believed.
        QTest::newRow("impostor answers first") << Behaviour::ImpostorFirst << QString() << false
                                                << QStringList{QStringLiteral("screenshot portal cancelled")};
    }

    // One request against each kind of portal: the picture, or one failure
    // that says what went wrong.
    void answers()
    {
        QFETCH(Behaviour, behaviour);
        QFETCH(QString, uri);
        QFETCH(bool, fire_deadline);
        QFETCH(QStringList, error_parts);

        // The row's tag makes the connection name unique; a repeated name would reuse the
        // connection of an earlier row.
        FakePortal portal(QStringLiteral("fake_portal_%1").arg(QTest::currentDataTag()));
        portal.behaviour = behaviour;
        portal.uri = uri;
        portal.impostor_uri = impostor_uri_;
        if (behaviour != Behaviour::NotThere)
            QVERIFY(portal.take_name());

        // Declared before the client, which refers to it, so that it is destroyed after the
        // client.
        ManualDeadline deadline;
        ScreenshotPortal client(QDBusConnection::sessionBus(), deadline);
        // Both spies are in place before `request()`, so no outcome can slip past them.
        QSignalSpy taken(&client, &ScreenshotPortal::taken);
        QSignalSpy failed(&client, &ScreenshotPortal::failed);
        client.request();
        // The event loop has not run since the request. Even the row without a portal must still
        // be busy here, so a failure may not be reported from inside `request()`.
        QVERIFY(client.busy());
        QVERIFY(deadline.armed());
        QCOMPARE(deadline.after(), std::chrono::milliseconds(5000));

        if (fire_deadline) {
            // The call must have reached the fake before the deadline fires; otherwise there would
            // be no handle to compare with the closed path below.
            QTRY_COMPARE(portal.calls.size(), 1);
            QVERIFY(taken.isEmpty() && failed.isEmpty());
            deadline.fire();
        }
        // The sum accepts either outcome but not both. Once it is reached the client must be idle
        // and its deadline disarmed, whatever the outcome was.
        QTRY_COMPARE(taken.size() + failed.size(), 1);
        QVERIFY(!client.busy());
        QVERIFY(!deadline.armed());

        if (error_parts.isEmpty()) {
            // A decoded PNG may have another pixel format, which alone would make the images
            // unequal.
            QCOMPARE(taken.first().first().value<QImage>().convertToFormat(QImage::Format_RGB32),
                     picture(Qt::darkCyan));
        } else {
            QCOMPARE(failed.size(), 1);
            const QString message = failed.first().first().toString();
            for (const QString& part : error_parts)
                QVERIFY2(message.contains(part), qPrintable(message));
        }
        // Neither of these logged a call, so the checks below would have nothing to look at.
        if (behaviour == Behaviour::NotThere || behaviour == Behaviour::NoInterface)
            return;

        // What the portal was asked, and where the client listened.
        QCOMPARE(portal.calls.size(), 1);
        const QDBusMessage& call = portal.calls.first();
        QCOMPARE(call.interface(), QStringLiteral("org.freedesktop.portal.Screenshot"));
        const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().value(1));
        // The option must really be sent: a missing key gives an invalid `QVariant`, which is not
        // equal to false.
        QCOMPARE(options.value(QStringLiteral("interactive")), QVariant(false));
        QVERIFY(!options.value(QStringLiteral("handle_token")).toString().isEmpty());
        // A request given up on is closed, so that the portal drops it.
        if (fire_deadline)
            QTRY_COMPARE(portal.closed, QStringList{portal.handles.first()});
    }

    // The picture shows the whole desktop: a link is not followed, a file of
    // another user is not read, and one left in a folder others may write
    // goes once read.
    void portal_file_rules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error"); // empty: the picture comes through
        QTest::addColumn<bool>("file_stays");
        QTest::newRow("own file in own folder") << "own" << QString() << true;
        QTest::newRow("world-readable file in a shared folder") << "shared" << QString() << false;
        QTest::newRow("a link to a picture") << "link" << QStringLiteral("is a link, which is not followed") << true;
        QTest::newRow("another user's file") << "foreign" << QStringLiteral("belongs to another user") << true;
        // Opening a FIFO for reading normally blocks until a writer comes, so the client has to
        // recognise it without getting stuck.
        QTest::newRow("a FIFO") << "fifo" << QStringLiteral("is not a file") << true;
    }
    void portal_file_rules()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QFETCH(bool, file_stays);
        if (kind == "foreign" && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        // A fresh folder for each row, private to the current user. Only the "shared" row puts its
        // file in a more open one.
        QTemporaryDir dir;
        QString folder = dir.path();
        if (kind == "shared") {
            folder = dir.filePath(QStringLiteral("tmp"));
            QVERIFY(QDir().mkpath(folder));
            // Writable by everyone with the sticky bit, like `/tmp`. The mode is set explicitly
            // because the umask would cut it down at creation.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        }
        const QString path = QDir(folder).filePath(QStringLiteral("Screenshot.png"));
        if (kind == "link") {
            // The target is a good picture owned by the user, so being a link is the only ground
            // for refusal.
            QVERIFY(QFile::link(QUrl(picture_uri_).toLocalFile(), path));
        } else if (kind == "fifo") {
            // Owned and readable by the user, so only the file type can be at fault.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(picture(Qt::darkCyan).save(path));
            // Set explicitly so that the umask has no say. The foreign file is therefore readable,
            // and only its owner can cause the refusal.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
            if (kind == "foreign")
                QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }

        FakePortal portal(QStringLiteral("fake_portal_file_%1").arg(kind));
        portal.behaviour = Behaviour::Answer;
        portal.uri = QUrl::fromLocalFile(path).toString();
        QVERIFY(portal.take_name());
        ManualDeadline deadline;
        ScreenshotPortal client(QDBusConnection::sessionBus(), deadline);
        QSignalSpy taken(&client, &ScreenshotPortal::taken);
        QSignalSpy failed(&client, &ScreenshotPortal::failed);
        client.request();
        QTRY_COMPARE(taken.size() + failed.size(), 1);
        if (error.isEmpty()) {
            QCOMPARE(taken.size(), 1);
            QCOMPARE(taken.first().first().value<QImage>().convertToFormat(QImage::Format_RGB32),
                     picture(Qt::darkCyan));
        } else {
            QCOMPARE(failed.size(), 1);
            const QString message = failed.first().first().toString();
            QVERIFY2(message.contains(error) && message.contains(path), qPrintable(message));
        }
        // `exists()` follows a link while `isSymLink()` looks at the link itself, so together they
        // notice anything left at this path.
        QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), file_stays);
        // The link's target is the user's own picture: never touched.
        QVERIFY(QFileInfo::exists(QUrl(picture_uri_).toLocalFile()));
    }

    // An answer after the deadline belongs to no request: the next request
    // gets its own picture and the old answer changes nothing.
    void late_answer_is_ignored()
    {
        FakePortal portal(QStringLiteral("fake_portal_late"));
        QVERIFY(portal.take_name());
        portal.behaviour = Behaviour::Silent;
        // The late answer names the red picture; if it were taken for the second request, the
        // image comparison below would fail.
        portal.uri = impostor_uri_;

        ManualDeadline deadline;
        ScreenshotPortal client(QDBusConnection::sessionBus(), deadline);
        QSignalSpy taken(&client, &ScreenshotPortal::taken);
        QSignalSpy failed(&client, &ScreenshotPortal::failed);
        client.request();
        // `answer_late()` uses the last handle, so the first call must have arrived.
        QTRY_COMPARE(portal.calls.size(), 1);
        // The callback runs inside `fire()`, so the failure is expected at once, without waiting.
        deadline.fire();
        QCOMPARE(failed.size(), 1);

        // Sent before the uri changes, because the signal copies the uri now. It is on its way
        // before the second request starts, so it can arrive while the client waits again.
        portal.answer_late();
        portal.behaviour = Behaviour::Answer;
        portal.uri = picture_uri_;
        client.request();
        QTRY_COMPARE(taken.size(), 1);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(taken.first().first().value<QImage>().convertToFormat(QImage::Format_RGB32), picture(Qt::darkCyan));
        QCOMPARE(portal.calls.size(), 2);
        // The sender is the same for both requests, so the paths can differ only if each request
        // uses a new token.
        QVERIFY(portal.handles[0] != portal.handles[1]);
    }

    // A client destroyed while waiting closes its request.
    void destroyed_while_waiting_closes_the_request()
    {
        FakePortal portal(QStringLiteral("fake_portal_destroyed"));
        QVERIFY(portal.take_name());
        portal.behaviour = Behaviour::Silent;
        // Outside the inner block, so it can still be examined after the client has gone.
        ManualDeadline deadline;
        {
            ScreenshotPortal client(QDBusConnection::sessionBus(), deadline);
            client.request();
            QTRY_COMPARE(portal.calls.size(), 1);
        }
        // A deadline left armed would call back into a destroyed client.
        QVERIFY(!deadline.armed());
        QTRY_COMPARE(portal.closed, QStringList{portal.handles.first()});
    }
};

// D-Bus needs an event loop but no display, so a plain `QCoreApplication` is enough.
QTEST_GUILESS_MAIN(TestScreenshotPortal)
#include "test_screenshot_portal.moc"
