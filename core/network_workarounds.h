#pragma once

// Workarounds for how Qt's HTTP stack treats the service's connections, kept
// apart from the network thread that uses them. Each says which behaviour it
// works around and why; drop one once Qt offers the knob itself.

#include <cstdint>

class QNetworkAccessManager;
class QNetworkReply;

// Nagle's algorithm (Linux only; elsewhere this does nothing).
// Qt's HTTP channel leaves it on and gives no access to its socket, so the
// upload's last short segment can wait for the peer's delayed acknowledgement
// (40 ms and more). Switches it off for the process's TCP connections to
// `peer_port`, found among the process's open sockets.
void set_tcp_no_delay_to_port(std::uint16_t peer_port);

// The same for the connection that `reply` goes through, at the points where
// a connection shows up (handshake done, upload started); setting it twice
// costs nothing.
void send_without_delay(QNetworkReply* reply, std::uint16_t peer_port);

// Connections opened ahead (QNetworkAccessManager::connectToHost*).
// Qt hands out no reply for them, yet makes one with a "preconnect-" scheme
// that only its manager's finished() shows and nobody deletes: one more child
// of the manager per job, for good. This deletes them as they finish, and,
// with `no_delay`, switches Nagle's algorithm off on the connection just made.
void tidy_connections_opened_ahead(QNetworkAccessManager& manager, bool no_delay);
