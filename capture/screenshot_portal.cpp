/*
 * Takes one desktop picture through the portal over D-Bus: request() subscribes to the Response
 * signal, starts the deadline and makes the Screenshot call without waiting for it. A call error,
 * the Response signal or the deadline then settles the request through finish_with_image() or
 * finish_failed(), and both go through end() before they emit. busy_ and serial_ tie the callbacks
 * to their request, so one left over from an earlier request does nothing. The picture itself
 * arrives as a file address; the file is read under checks and a size limit, then decoded.
 */
#include "capture/screenshot_portal.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QRandomGenerator>
#include <QUrl>

namespace {

// The portal's picture, read through one descriptor: opened without
// following a link and without blocking (a FIFO or a device would block or
// never end), taken only when it is a regular file of this user. The picture
// shows the whole desktop: left in a folder others may write (a shared /tmp),
// the file goes once read. On failure `problem` says why, as the end of a
// sentence naming the file.
QByteArray read_portal_file(const QString& path, qint64 limit, QString* problem)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW makes open() fail with ELOOP when the path ends in a symbolic link, hence the
    // separate message.
    if (fd < 0) {
        *problem = errno == ELOOP ? QStringLiteral("is a link, which is not followed")
                                  : QStringLiteral("could not be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    QByteArray bytes;
    struct stat info {};
    // The checks ask the open descriptor, not the name, so the file tested is the file read even
    // if the name is given to another file meanwhile.
    if (::fstat(fd, &info) != 0)
        *problem = QStringLiteral("could not be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    else if (!S_ISREG(info.st_mode))
        *problem = QStringLiteral("is not a file");
    else if (info.st_uid != ::geteuid())
        *problem = QStringLiteral("belongs to another user");
    // `problem` is also the stop flag and must be empty on entry: a failed check above skips the
    // loop, a read error ends it. An interrupted read (EINTR) matches no branch and is simply
    // tried again.
    while (problem->isEmpty() && bytes.size() < limit) {
        char chunk[65536];
        // The last chunk is cut to what the limit leaves: with 100 bytes to go at most 100 are
        // read, so `bytes` never grows past `limit`.
        const ssize_t n = ::read(fd, chunk, std::size_t(std::min<qint64>(sizeof chunk, limit - bytes.size())));
        if (n > 0)
            bytes.append(chunk, n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            *problem = QStringLiteral("could not be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
    // A read error halfway drops the bytes already collected; the caller gets a whole result or
    // none.
    if (!problem->isEmpty())
        return {};

    // Removed only while the name still leads to the file that was read.
    struct stat folder {};
    struct stat now {};
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    // Device and inode together identify a file, and lstat() does not follow a link put in its
    // place. A folder with mode 0755 has neither write bit and keeps the file; one with mode 1777
    // has both and loses it. If a check or the removal fails, the bytes are still returned.
    if (::stat(parent.constData(), &folder) == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH))
        && ::lstat(name.constData(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino)
        ::unlink(name.constData());
    return bytes;
}


const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A desktop of several 8K screens still fits; a runaway file does not.
constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;
// Limits the decoded picture separately from the file, since a small compressed file can unpack to
// a huge image. An 8K screen at 4 bytes a pixel takes about 127 MiB.
constexpr int kMaxImageMiB = 2048;

const QString kBackends = QStringLiteral(
    "xdg-desktop-portal-gnome on GNOME, xdg-desktop-portal-kde on KDE Plasma, xdg-desktop-portal-wlr together "
    "with xdg-desktop-portal-gtk on sway and other wlroots desktops");

QString seconds(std::chrono::milliseconds ms)
{
    // Dividing by 1000.0 keeps fractions: 5000 ms reads "5 seconds", 2500 ms "2.5 seconds".
    return QString::number(ms.count() / 1000.0) + QStringLiteral(" seconds");
}

// What the user reads when the call itself comes back with a D-Bus error.
QString call_error_message(const QDBusError& error, std::chrono::milliseconds within)
{
    // Some errors are recognised by name because QDBusError::type() has no value of its own for
    // them.
    const QString name = error.name();
    if (error.type() == QDBusError::ServiceUnknown
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return QStringLiteral("No screenshot portal on this desktop: nothing answers as %1 on the session bus. "
                              "Install xdg-desktop-portal and your desktop's back end (%2).")
            .arg(kService, kBackends);
    // The arg() overload taking several strings fills all places in one pass, so a "%3" inside the
    // bus's own message is not taken for a place.
    if (name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return QStringLiteral("The desktop portal (%1) did not start: %2. Check that xdg-desktop-portal and your "
                              "desktop's back end are installed (%3).")
            .arg(kService, error.message(), kBackends);
    if (error.type() == QDBusError::UnknownMethod || error.type() == QDBusError::UnknownInterface
        || error.type() == QDBusError::UnknownObject)
        return QStringLiteral("The desktop portal offers no screenshots (%1 is missing). Install your desktop's "
                              "back end (%2).")
            .arg(kScreenshotInterface, kBackends);
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
        || error.type() == QDBusError::TimedOut)
        return QStringLiteral("The desktop's screenshot portal did not answer within %1.").arg(seconds(within));
    if (error.type() == QDBusError::Disconnected)
        return QStringLiteral("The desktop's screenshot portal cannot be reached: the session bus is gone.");
    if (error.type() == QDBusError::AccessDenied)
        return QStringLiteral("The desktop's screenshot portal refused the screenshot: %1").arg(error.message());
    // Whatever has no case above keeps its D-Bus name in the message, so that an unexpected error
    // can still be identified.
    return QStringLiteral("The desktop's screenshot portal failed: %1 (%2).").arg(error.message(), name);
}

} // namespace

TimerDeadline::TimerDeadline()
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // The callback may start this deadline again.
        auto expired = std::move(expired_);
        // A moved-from std::function has no specified content, so it is emptied by hand. This must
        // come before the call, or it would wipe a callback that a nested start() has just stored.
        expired_ = nullptr;
        if (expired)
            expired();
    });
}

void TimerDeadline::start(std::chrono::milliseconds after, std::function<void()> expired)
{
    // Starting again while running replaces the callback and restarts the delay; the earlier
    // callback never runs.
    expired_ = std::move(expired);
    timer_.start(after);
}

void TimerDeadline::stop()
{
    timer_.stop();
    // Also frees whatever the callback had captured.
    expired_ = nullptr;
}

ScreenshotPortal::ScreenshotPortal(QDBusConnection bus, Deadline& deadline, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , deadline_(deadline)
{
}

ScreenshotPortal::~ScreenshotPortal()
{
    // The order matters: close_request() needs request_path_, which stop_listening() clears.
    // Neither taken() nor failed() is emitted from here.
    if (busy_) {
        // Nobody waits for the picture any more: let the portal drop it.
        close_request();
        // The deadline outlives this object and its callback captures `this`, so the callback has
        // to be dropped here.
        deadline_.stop();
        stop_listening();
    }
}

QString ScreenshotPortal::request_path(const QString& sender, const QString& token)
{
    // Bus names hold characters an object path may not: sender ":1.42" with token "t" gives
    // "/org/freedesktop/portal/desktop/request/1_42/t".
    QString name = sender.startsWith(QLatin1Char(':')) ? sender.mid(1) : sender;
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + name + QLatin1Char('/') + token;
}

void ScreenshotPortal::request(std::chrono::milliseconds within)
{
    if (busy_)
        return;
    busy_ = true;
    within_ = within;
    // The lambdas below keep this number, and end() raises serial_ once more. The first request
    // runs as 1 and ends at 2, the second runs as 3, so a late callback holding 1 is turned away
    // although busy_ is true again.
    const quint64 serial = ++serial_;

    if (!bus_.isConnected()) {
        // Callers connect before they ask; still, answer from the event loop.
        QTimer::singleShot(0, this, [this, serial] {
            if (busy_ && serial == serial_)
                finish_failed(QStringLiteral("The desktop's screenshot portal cannot be reached: there is no "
                                             "D-Bus session bus (%1).")
                                  .arg(bus_.lastError().message()));
        });
        return;
    }

    // Listen before asking: the portal may answer before the call returns.
    const QString token = QStringLiteral("quillmere%1_%2_%3")
                              .arg(QCoreApplication::applicationPid())
                              .arg(++request_count_)
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // The token joins process id, running count and a random number, so that each request listens
    // on a path of its own.
    listen(request_path(bus_.baseService(), token));

    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kScreenshotInterface, QStringLiteral("Screenshot"));
    // handle_token makes the portal build its request path from the same token listen() has just
    // used; without it the answer would come from a path not known beforehand.
    const QVariantMap options{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("interactive"), false},
        {QStringLiteral("modal"), false},
    };
    call << QString() << options;
    deadline_.start(within, [this, serial] {
        if (busy_ && serial == serial_)
            on_deadline();
    });
    // The bus timeout covers just the method reply, which names the request but brings no picture.
    // The wait for Response is bounded by the deadline above.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, int(within.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* w) {
        // Deletion waits for the event loop, so `w` can still be read below.
        w->deleteLater();
        if (busy_ && serial == serial_)
            on_call_finished(w->reply());
    });
}

void ScreenshotPortal::listen(const QString& path)
{
    request_path_ = path;
    // SLOT() is matched as text at run time: if the signature of on_response() changes, this must
    // change too, as must the matching disconnect. The compiler does not notice a mismatch, and no
    // answer would arrive.
    bus_.connect(kService, path, kRequestInterface, QStringLiteral("Response"), this,
                 SLOT(on_response(uint, QVariantMap)));
}

void ScreenshotPortal::stop_listening()
{
    // An empty path means nothing is subscribed, as when there was no bus connection.
    if (request_path_.isEmpty())
        return;
    bus_.disconnect(kService, request_path_, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(on_response(uint, QVariantMap)));
    request_path_.clear();
}

void ScreenshotPortal::on_call_finished(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage) {
        finish_failed(call_error_message(QDBusError(reply), within_));
        return;
    }
    // A successful reply leaves the request open until Response or the deadline. A missing or
    // mistyped argument gives an empty path here, and the subscription made in request() stays as
    // it is.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    // Portals before 0.9 chose the request path themselves.
    if (!handle.isEmpty() && handle != request_path_) {
        // Unsubscribe first: listen() overwrites request_path_, and the old path would then be
        // lost to disconnect().
        stop_listening();
        listen(handle);
    }
}

void ScreenshotPortal::on_response(uint code, const QVariantMap& results)
{
    // Only the answer to the open request counts, not a late one to an old.
    if (!busy_ || !calledFromDBus() || message().path() != request_path_)
        return;
    switch (code) {
    // Without a "uri" entry the string is empty, which finish_with_image() reports as a failure.
    case 0: finish_with_image(results.value(QStringLiteral("uri")).toString()); break;
    case 1: finish_failed(QStringLiteral("The desktop's screenshot portal cancelled the screenshot.")); break;
    case 2: finish_failed(QStringLiteral("The desktop's screenshot portal could not take the screenshot.")); break;
    default: finish_failed(QStringLiteral("The desktop's screenshot portal gave an unknown answer (%1).").arg(code));
    }
}

void ScreenshotPortal::on_deadline()
{
    // Has to precede finish_failed(), whose end() clears the path that Close is sent to.
    close_request();
    finish_failed(QStringLiteral("The desktop's screenshot portal did not answer within %1.").arg(seconds(within_)));
}

void ScreenshotPortal::close_request()
{
    if (request_path_.isEmpty() || !bus_.isConnected())
        return;
    // Sent without waiting for a reply, so it does not hold up the destructor or the failure
    // message.
    bus_.send(QDBusMessage::createMethodCall(kService, request_path_, kRequestInterface, QStringLiteral("Close")));
}

void ScreenshotPortal::finish_with_image(const QString& uri)
{
    // Read at once: some back ends write every shot to the same file.
    const QUrl url(uri);
    if (!url.isLocalFile()) {
        finish_failed(QStringLiteral("The desktop's screenshot portal answered without a picture file (%1).")
                          .arg(uri.isEmpty() ? QStringLiteral("no address") : uri));
        return;
    }
    const QString path = url.toLocalFile();
    QString problem;
    // One byte more than allowed is asked for, to tell a full file from one that is too long:
    // exactly kMaxFileBytes passes, while anything longer comes back as kMaxFileBytes + 1 and is
    // refused below.
    QByteArray bytes = read_portal_file(path, kMaxFileBytes + 1, &problem);
    if (!problem.isEmpty()) {
        finish_failed(QStringLiteral("The desktop's screenshot portal's picture %1 %2.").arg(path, problem));
        return;
    }
    if (bytes.size() > kMaxFileBytes) {
        finish_failed(QStringLiteral("The desktop's screenshot portal's picture %1 is too large.").arg(path));
        return;
    }
    // The buffer reads from `bytes` without owning it, so `bytes` must live until the picture is
    // decoded.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kMaxImageMiB);
    const QImage image = reader.read();
    if (image.isNull()) {
        finish_failed(QStringLiteral("The desktop's screenshot portal's file %1 is not a picture: %2.")
                          .arg(path, reader.errorString()));
        return;
    }
    // The request is closed before the signal, so a receiver finds busy() false and may call
    // request() again at once. Nothing may touch a member after the emit.
    end();
    emit taken(image); // the receiver may delete this object
}

void ScreenshotPortal::finish_failed(const QString& message)
{
    end();
    emit failed(message); // the receiver may delete this object
}

void ScreenshotPortal::end()
{
    busy_ = false;
    // Invalidates the callbacks still holding the old number, such as a call reply that arrives
    // after Response.
    ++serial_;
    deadline_.stop();
    stop_listening();
}
