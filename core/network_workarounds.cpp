/*
 * Finds sockets by walking the process's descriptor table and comparing each peer's port, since
 * the port is all the callers know. One function ties that scan to a single reply's signals, the
 * other to the manager's finished(). Outside Linux the scan is empty, so of all this only the
 * deletion of preconnect replies still has an effect.
 */
#include "core/network_workarounds.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <utility>

#ifdef __linux__
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

void set_tcp_no_delay_to_port(std::uint16_t peer_port)
{
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    while (const dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor this scan itself holds
        // open.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds))
            continue;
        int type = 0;
        socklen_t length = sizeof type;
        if (getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_storage peer{};
        // getsockopt() used this for the size of an int; getpeername() needs the whole buffer's
        // size.
        length = sizeof peer;
        if (getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        std::uint16_t port = 0;
        if (peer.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
        else if (peer.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
        else
            continue;
        if (port != peer_port)
            continue;
        const int on = 1;
        setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    closedir(fds);
}
#else
void set_tcp_no_delay_to_port(std::uint16_t) { }
#endif

void send_without_delay(QNetworkReply* reply, std::uint16_t peer_port)
{
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [peer_port] { set_tcp_no_delay_to_port(peer_port); });
    // A plain http reply never emits encrypted(), so the upload is its only trigger. The signal
    // repeats, and `done` lives in the lambda, so each reply scans once here.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [peer_port, done = false](qint64, qint64) mutable {
        if (!std::exchange(done, true))
            set_tcp_no_delay_to_port(peer_port);
    });
}

void tidy_connections_opened_ahead(QNetworkAccessManager& manager, bool no_delay)
{
    QObject::connect(&manager, &QNetworkAccessManager::finished, &manager, [no_delay](QNetworkReply* reply) {
        const QUrl url = reply->url();
        if (!url.scheme().startsWith(QLatin1String("preconnect-")))
            return; // a request's reply belongs to whoever made the request
        // Ready, or failed (then no socket matches).
        if (no_delay)
            set_tcp_no_delay_to_port(std::uint16_t(url.port()));
        // Deleted later because the reply may still be in use while finished() is being delivered.
        reply->deleteLater();
    });
}
