#pragma once

// Nagle's algorithm off for the process's TCP connections to a peer port.
// Qt's HTTP channel gives no access to its socket, so they are found among the
// process's open sockets. Where that is not possible it does nothing.

#include <cstdint>

void set_tcp_no_delay_to_port(std::uint16_t peer_port);
