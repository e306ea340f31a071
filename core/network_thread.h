#pragma once

// The program's one network thread with its one QNetworkAccessManager. Every
// request goes through it, so a connection opened for one request (or opened
// ahead while the user selects) serves the next ones. Callers on other threads
// block for their reply; at Exit, stop_network_thread() aborts what is in
// flight, so that no caller waits on.

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QSslConfiguration;
class QUrl;

// Runs `start` on the network thread with the shared manager, then `finish`
// there once the reply `start` returned has finished (its signals can be
// connected in `start`; it is deleted after `finish`). Returns after `finish`;
// both may use the caller's locals. What either throws is thrown here. Never
// call it on the network thread or the UI thread.
void run_network_request(const std::function<QNetworkReply*(QNetworkAccessManager&)>& start,
                         const std::function<void(QNetworkReply&)>& finish);

// The same without waiting: `finish` runs on the network thread (hand results
// over to the UI thread from there). What `start` throws is lost, so it must
// not throw.
void start_network_request(std::function<QNetworkReply*(QNetworkAccessManager&)> start,
                           std::function<void(QNetworkReply&)> finish);

// Closes the kept connections and forgets their TLS sessions, e.g. when the
// trusted CAs change: a resumed session would skip the certificate check.
// Requests in flight at that moment may fail; later ones use new connections.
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
