#pragma once

// A TCP relay on loopback that stands for a real link between the program and
// the local Gemini stand-in: every chunk waits half a round trip in each
// direction, the upstream leaves at a given rate over one link shared by all
// connections, and a new connection's first bytes wait one round trip more
// (the TCP handshake the loopback connect skipped). It runs on a thread of its
// own, so it keeps relaying while the benchmark's thread blocks.
//
// Not modelled: TCP slow start and receive windows over the delayed link (the
// relay's own sockets are loopback ones), name look-ups, loss.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class LatencyRelay {
public:
    // Listens on 127.0.0.1 on a free port and relays to 127.0.0.1:`target_port`.
    // `upstream_bits_per_s` 0 means unlimited.
    LatencyRelay(std::uint16_t target_port, double rtt_ms, double upstream_bits_per_s);
    ~LatencyRelay();
    LatencyRelay(const LatencyRelay&) = delete;
    LatencyRelay& operator=(const LatencyRelay&) = delete;

    bool is_listening() const { return port_ != 0; }
    std::string error() const { return error_; }
    std::uint16_t port() const { return port_; }
    // Connections accepted so far.
    int connection_count() const { return connections_.load(); }

private:
    void run();

    std::uint16_t target_port_;
    double rtt_ms_;
    double upstream_bits_per_s_;
    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1}; // a byte on [1] ends the thread
    std::uint16_t port_ = 0;
    std::string error_;
    std::atomic<int> connections_{0};
    std::thread thread_;
};
