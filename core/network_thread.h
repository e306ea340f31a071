#pragma once

// The program's one network thread with its one QNetworkAccessManager. Every
// request goes through it, so a connection opened for one request (or opened
// ahead while the user selects) serves the next ones. Nobody waits for a
// reply: its end is reported by callback on this thread, and the caller hands
// it on. At Exit, stop_network_thread() aborts what is in flight.

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QNetworkAccessManager;
class QNetworkReply;
class QSslConfiguration;
class QUrl;

// A request started by start_network_request(), to abort from any thread.
class NetworkCall {
public:
    // The reply is aborted if it still runs (its `finish` sees the abort);
    // one not yet started never starts (`failed` is told). Any thread.
    void abort();

private:
    friend struct NetworkCallAccess;
    std::mutex lock_;
    QNetworkReply* reply_ = nullptr; // while it runs; set and cleared on the network thread
    bool aborted_ = false;
};

// Runs `start` on the network thread with the shared manager (its reply's
// signals can be connected there), then `finish` there with the finished
// reply, which is deleted after it; hand results over from there. Returns at
// once. Exactly one of `finish` and `failed` runs: `failed` with the message
// when `start` threw or the thread stopped before the reply finished (on the
// network thread, or at once on the caller's when it had stopped already).
// `finish` must not throw.
std::shared_ptr<NetworkCall> start_network_request(std::function<QNetworkReply*(QNetworkAccessManager&)> start,
                                                   std::function<void(QNetworkReply&)> finish,
                                                   std::function<void(const QString&)> failed);

// Closes the kept connections and forgets their TLS sessions, e.g. when the
// trusted CAs change: a resumed session would skip the certificate check.
// Requests in flight at that moment may fail; later ones use new connections.
// On the network thread it happens at once, elsewhere queued there.
void forget_connections();

// Opens a connection to the host of `url` (TLS with `ssl` for https), through
// the same proxy rules as a request, so that a request soon after finds it
// ready. Returns at once; a failure is silent (the request then connects and
// reports its own errors).
void open_connection_ahead(const QUrl& url, const QSslConfiguration& ssl);

// Aborts every request in flight (each caller gets its reply's error) and ends
// the thread (leaves it idle with mingw-w64, where a thread's end crashes);
// requests from then on fail at once. For Exit, on the UI thread,
// before the QCoreApplication goes (which does it otherwise).
void stop_network_thread();
