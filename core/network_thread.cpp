#include "core/network_thread.h"

#include "core/network_workarounds.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// How connections are used: everything on, unless a benchmark asks for
// the old ways to compare against through QUILLMERE_CONNECTIONS, which the
// program itself never sets: "cold", a connection per request as before this
// thread kept them; "nagle", kept but with Nagle's algorithm left on.
struct ConnectionReuse {
    bool share = true; // one manager, connections kept alive between requests
    bool open_ahead = true; // open_connection_ahead() opens one; off: does nothing
    bool no_delay = true; // the service's connections send without Nagle's wait
};

const ConnectionReuse& reuse()
{
    static const ConnectionReuse chosen = [] {
        const QString connections = qEnvironmentVariable("QUILLMERE_CONNECTIONS");
        if (connections == QLatin1String("cold"))
            return ConnectionReuse{false, false, false};
        if (connections == QLatin1String("nagle"))
            return ConnectionReuse{true, true, false};
        return ConnectionReuse{};
    }();
    return chosen;
}

quint16 service_port(const QUrl& url)
{
    return quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

// Every TLS handshake leaves its session tickets (two with TLS 1.3, with the
// peer's certificate, some 2-4 KB) in the TLS context of the cached
// connection, and the context goes only with the cached connections. A service
// that closes its connections makes a handshake per job: after this many the
// cached connections start afresh, once no request runs. With kept-alive
// connections this rarely happens.
constexpr int kHandshakesKept = 16;

class NetworkThread : public QThread {
public:
    NetworkThread()
    {
        setObjectName(QStringLiteral("network"));
        start();
        std::unique_lock lock(mutex_);
        started_.wait(lock, [this] { return context_ != nullptr; });
    }

    // Runs `task` on the thread; false once the thread has ended.
    bool post(std::function<void(QNetworkAccessManager&)> task)
    {
        std::lock_guard lock(mutex_);
        if (!context_ || stopping_)
            return false;
        QMetaObject::invokeMethod(
            context_, [this, task = std::move(task)] { task(*manager_); }, Qt::QueuedConnection);
        return true;
    }

    // On the thread: the kept connections and the TLS sessions they hold go.
    void clear_connections()
    {
        handshakes_ = 0;
        manager_->clearConnectionCache();
    }

    // On the thread: a request starts or has finished.
    void request_started() { ++in_flight_; }
    void request_finished()
    {
        --in_flight_;
        if (in_flight_ > 0 || handshakes_ < kHandshakesKept)
            return;
        // Not inside the reply's own signal: clearing ends the connections it
        // came through.
        QMetaObject::invokeMethod(
            context_,
            [this] {
                if (in_flight_ == 0 && handshakes_ >= kHandshakesKept)
                    clear_connections();
            },
            Qt::QueuedConnection);
    }

    // Aborts the requests in flight (their callers get their replies' errors)
    // and refuses new ones, then ends the thread. With mingw-w64 the thread is
    // left idle instead: a thread that ends crashes there (worker_threads.h).
    void stop()
    {
        QObject* context = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || !context_)
                return;
            stopping_ = true;
            context = context_;
        }
        // Queued behind every task posted so far, none of which is left
        // waiting; the thread never waits for this one.
        QMetaObject::invokeMethod(
            context,
            [this] {
                for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>())
                    reply->abort();
            },
            Qt::BlockingQueuedConnection);
#ifndef __MINGW32__
        quit();
        wait();
#endif
    }

protected:
    void run() override
    {
        QNetworkAccessManager manager;
        QObject context;
        tidy_connections_opened_ahead(manager, reuse().no_delay);
        QObject::connect(&manager, &QNetworkAccessManager::encrypted, &manager, [this] { ++handshakes_; });
        {
            std::lock_guard lock(mutex_);
            manager_ = &manager;
            context_ = &context;
        }
        started_.notify_all();
        exec();
        std::lock_guard lock(mutex_);
        context_ = nullptr;
        manager_ = nullptr;
    }

private:
    std::mutex mutex_;
    std::condition_variable started_;
    QNetworkAccessManager* manager_ = nullptr;
    QObject* context_ = nullptr;
    bool stopping_ = false;
    // Touched on the thread only.
    int in_flight_ = 0;
    int handshakes_ = 0;
};

std::atomic<NetworkThread*> started_thread{nullptr};

// Started on first use. The program stops it at Exit (stop_network_thread);
// elsewhere, e.g. in tests, it stops with the QCoreApplication, before Qt's
// globals go. Never deleted: a late caller still finds it, stopped.
NetworkThread& network_thread()
{
    static NetworkThread* thread = [] {
        auto* t = new NetworkThread();
        started_thread = t;
        qAddPostRoutine(stop_network_thread);
        return t;
    }();
    return *thread;
}

// How a request ended, told once: it finished (`finish` ran), or why not.
struct Outcome {
    explicit Outcome(std::function<void(const QString&)> f)
        : failed(std::move(f))
    {
    }
    std::function<void(const QString&)> failed;
    std::atomic<bool> set = false;

    void finished() { set = true; }
    void fail(const QString& why)
    {
        if (!set.exchange(true))
            failed(why);
    }
};

const QString kStopped = QStringLiteral("The network connection was shut down.");
const QString kAborted = QStringLiteral("The request was stopped.");

// Travels with a posted request: one dropped unrun (the thread stopped
// first) must still be told.
struct Unrun {
    explicit Unrun(std::shared_ptr<Outcome> o)
        : outcome(std::move(o))
    {
    }
    Unrun(const Unrun&) = delete;
    Unrun& operator=(const Unrun&) = delete;
    ~Unrun()
    {
        if (!ran)
            outcome->fail(kStopped);
    }
    std::shared_ptr<Outcome> outcome;
    bool ran = false; // set on the network thread
};

} // namespace

struct NetworkCallAccess {
    // On the network thread: false when the call was aborted before it started.
    static bool started(NetworkCall& call, QNetworkReply* reply)
    {
        std::lock_guard guard(call.lock_);
        if (call.aborted_)
            return false;
        call.reply_ = reply;
        return true;
    }
    static bool aborted(NetworkCall& call)
    {
        std::lock_guard guard(call.lock_);
        return call.aborted_;
    }
    // On the network thread, before the reply goes.
    static void ended(NetworkCall& call)
    {
        std::lock_guard guard(call.lock_);
        call.reply_ = nullptr;
    }
};

void NetworkCall::abort()
{
    std::lock_guard guard(lock_);
    aborted_ = true;
    // The reply is cleared under this lock before it goes, and an event
    // posted to it goes with it: it is alive here and safe to post to.
    if (reply_)
        QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
}

std::shared_ptr<NetworkCall> start_network_request(std::function<QNetworkReply*(QNetworkAccessManager&)> start,
                                                   std::function<void(QNetworkReply&)> finish,
                                                   std::function<void(const QString&)> failed)
{
    auto outcome = std::make_shared<Outcome>(std::move(failed));
    const bool share = reuse().share;
    auto call = std::make_shared<NetworkCall>();
    auto unrun = std::make_shared<Unrun>(outcome);
    const bool posted = network_thread().post([start = std::move(start), finish = std::move(finish), outcome, share,
                                               unrun, call](QNetworkAccessManager& shared) {
        unrun->ran = true;
        if (NetworkCallAccess::aborted(*call)) {
            outcome->fail(kAborted);
            return;
        }
        // Without sharing every request has a manager, and so connections, of its own.
        // Its child all the same, so that a stop aborts its replies too.
        QNetworkAccessManager* manager = share ? &shared : new QNetworkAccessManager(&shared);
        QNetworkReply* reply = nullptr;
        QString thrown;
        try {
            reply = start(*manager);
        } catch (const std::exception& e) {
            thrown = QString::fromUtf8(e.what());
        } catch (...) {
            thrown = kStopped;
        }
        if (!reply) {
            if (!share)
                delete manager;
            outcome->fail(thrown);
            return;
        }
        if (reuse().no_delay)
            send_without_delay(reply, service_port(reply->url()));
        network_thread().request_started();
        const auto on_finished = [reply, finish, outcome, manager, share, call] {
            NetworkCallAccess::ended(*call);
            // Told before the reply is gone, and only once: a reply destroyed
            // meanwhile must not tell again.
            outcome->finished();
            // Before the caller is told: its next request must queue
            // behind a clear of the connections that this one asks for.
            network_thread().request_finished();
            finish(*reply);
            reply->deleteLater();
            if (!share)
                manager->deleteLater();
        };
        // The thread ends with the reply unfinished: the caller must still be told.
        QObject::connect(reply, &QObject::destroyed, [outcome, call] {
            NetworkCallAccess::ended(*call);
            outcome->fail(kStopped);
        });
        if (reply->isFinished()) {
            on_finished();
            return;
        }
        QObject::connect(reply, &QNetworkReply::finished, reply, on_finished);
        if (!NetworkCallAccess::started(*call, reply))
            reply->abort(); // aborted while it was being started
    });
    if (!posted)
        outcome->fail(kStopped);
    return call;
}

void forget_connections()
{
    // On the thread, at once: a request started right after must not lose its
    // new connection to a clear queued behind it.
    if (QThread::currentThread() == &network_thread())
        network_thread().clear_connections();
    else
        network_thread().post([](QNetworkAccessManager&) { network_thread().clear_connections(); });
}

void open_connection_ahead(const QUrl& url, const QSslConfiguration& ssl)
{
    if (const ConnectionReuse r = reuse(); !r.share || !r.open_ahead)
        return;
    const QString host = url.host();
    const quint16 port = service_port(url);
    if (url.scheme() == QLatin1String("https")) {
        network_thread().post(
            [host, port, ssl](QNetworkAccessManager& manager) { manager.connectToHostEncrypted(host, port, ssl); });
    } else if (url.scheme() == QLatin1String("http")) {
        network_thread().post([host, port](QNetworkAccessManager& manager) { manager.connectToHost(host, port); });
    }
}

void stop_network_thread()
{
    if (NetworkThread* thread = started_thread.load())
        thread->stop();
}
