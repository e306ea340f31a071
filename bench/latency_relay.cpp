/*
 * Relays loopback TCP connections through one poll thread that holds every chunk back until a
 * computed release time. The constructor opens the listening socket and the wake pipe, then starts
 * the thread; the destructor wakes and joins it before closing them. In each pass the loop sleeps
 * until a socket is ready or the earliest release is due, accepts clients, reads into
 * per-direction queues and writes out what is due. Connections and queues belong to that thread
 * alone, so they need no lock.
 */
#include "latency_relay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// What a real link carries per packet; the upstream is paced in such pieces.
constexpr std::size_t kSegment = 1448;

// Steady clock, so a change of the system time cannot reorder releases. Only differences between
// two values mean anything.
double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void set_non_blocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Data pieces are never empty, since they are queued only after a read of at least one byte; that
// leaves the empty string free as the end marker.
struct Piece {
    double release_ms;
    std::string bytes; // empty: the end of the stream
};

// One direction of one connection: what was read from `from` waits in
// `queue` until its release time, then goes to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Piece> queue;
    // Offset into the front piece after a partial send; back to 0 when that piece is popped.
    std::size_t front_written = 0;
    bool read_done = false; // end of stream or error seen on `from`
    bool write_done = false; // the end passed on to `to`
    bool blocked = false; // `to` is full: wait for POLLOUT
};

struct Connection {
    int client = -1;
    int server = -1;
    double accepted_ms = 0;
    Direction up; // client -> server
    Direction down; // server -> client
    bool broken = false;

    // Owns both sockets. Connections are held by unique_ptr, so moving them about in the vector
    // never closes a descriptor.
    ~Connection()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
    // One direction may end while the other still carries data, so a half-closed connection lives
    // until both ends are passed on.
    bool done() const { return broken || (up.write_done && down.write_done); }
};

// Writes what is due; false when the peer is gone.
bool flush_due(Direction& d, double now)
{
    while (!d.queue.empty() && d.queue.front().release_ms <= now) {
        Piece& piece = d.queue.front();
        // Only the sending side is shut down, so the peer can still answer through the other
        // direction.
        if (piece.bytes.empty()) {
            ::shutdown(d.to, SHUT_WR);
            d.write_done = true;
            d.queue.clear();
            return true;
        }
        const ssize_t n =
            ::send(d.to, piece.bytes.data() + d.front_written, piece.bytes.size() - d.front_written, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                d.blocked = true;
                return true;
            }
            return false;
        }
        d.front_written += std::size_t(n);
        // A short send means the socket buffer is full. The piece stays at the front and the next
        // call continues at `front_written`.
        if (d.front_written < piece.bytes.size()) {
            d.blocked = true;
            return true;
        }
        d.front_written = 0;
        d.queue.pop_front();
    }
    d.blocked = false;
    return true;
}

} // namespace

LatencyRelay::LatencyRelay(std::uint16_t target_port, double rtt_ms, double upstream_bits_per_s)
    : target_port_(target_port)
    , rtt_ms_(rtt_ms)
    , upstream_bits_per_s_(upstream_bits_per_s)
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in `address` lets the kernel choose a free one, which getsockname reads back. On any
    // failure `port_` stays 0 and no thread starts.
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listen_fd_, 64) != 0
        || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    set_non_blocking(listen_fd_);
    port_ = ntohs(address.sin_port);
    // Started last, because run() reads the descriptors and settings set above.
    thread_ = std::thread(&LatencyRelay::run, this);
}

LatencyRelay::~LatencyRelay()
{
    // Not joinable when the constructor failed. Otherwise the join must come before the closes, as
    // the thread still polls these descriptors.
    if (thread_.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_fds_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {listen_fd_, wake_fds_[0], wake_fds_[1]})
        if (fd >= 0)
            ::close(fd);
}

void LatencyRelay::run()
{
    std::vector<std::unique_ptr<Connection>> connections;
    // Kept outside the connections, so an upload on one delays the uploads of the others.
    double link_free_ms = 0; // when the shared upstream has sent all it was given
    const double half = rtt_ms_ / 2;

    // Bytes just read from `d.from` enter its queue with their release times.
    const auto take = [&](Connection& c, Direction& d, bool upstream, const char* data, std::size_t size) {
        const double now = now_ms();
        if (!upstream) {
            d.queue.push_back({now + half, std::string(data, size)});
            return;
        }
        // Nothing leaves before the handshake the loopback connect skipped.
        const double open = c.accepted_ms + rtt_ms_;
        // With a 40 ms round trip, 10 Mbit/s, an idle link and a client accepted at 1000, 2896
        // bytes read at 1001 wait for 1040. Each 1448-byte piece takes 1.158 ms, so they are sent
        // at 1041.16 and 1042.32 and released 20 ms later.
        for (std::size_t at = 0; at < size; at += kSegment) {
            const std::size_t n = std::min(kSegment, size - at);
            double sent = std::max(now, open);
            if (upstream_bits_per_s_ > 0) {
                sent = std::max(sent, link_free_ms) + n * 8 * 1000.0 / upstream_bits_per_s_;
                link_free_ms = sent;
            }
            d.queue.push_back({sent + half, std::string(data + at, n)});
        }
    };
    const auto read_side = [&](Connection& c, Direction& d, bool upstream) {
        // Reused by every read; take() copies the bytes out before the next recv overwrites them.
        static char buffer[256 * 1024];
        for (;;) {
            const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
            if (n > 0) {
                take(c, d, upstream, buffer, std::size_t(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // The end of the stream (or an error): passed on after what came before it.
            const double last = d.queue.empty() ? now_ms() + half : d.queue.back().release_ms;
            // Paced upstream pieces can be due well after now + half, so the end marker takes the
            // later time and cannot overtake them.
            d.queue.push_back({std::max(last, now_ms() + half), {}});
            d.read_done = true;
            return;
        }
    };

    for (;;) {
        std::vector<pollfd> fds{{wake_fds_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        double next_release = -1;
        for (const auto& c : connections) {
            for (const Direction* d : {&c->up, &c->down}) {
                // A blocked direction waits for POLLOUT instead. Counting its overdue front piece
                // would make the timeout 0 and spin the loop.
                if (!d->blocked && !d->queue.empty()
                    && (next_release < 0 || d->queue.front().release_ms < next_release))
                    next_release = d->queue.front().release_ms;
            }
            // Each socket is read for one direction and written for the other, hence `up` for
            // POLLIN and `down` for POLLOUT. POLLIN is dropped after the end of stream, which
            // would otherwise report readable forever.
            fds.push_back({c->client, short((c->up.read_done ? 0 : POLLIN) | (c->down.blocked ? POLLOUT : 0)), 0});
            fds.push_back({c->server, short((c->down.read_done ? 0 : POLLIN) | (c->up.blocked ? POLLOUT : 0)), 0});
        }
        timespec timeout{1, 0};
        if (next_release >= 0) {
            const double wait = std::max(0.0, next_release - now_ms());
            timeout.tv_sec = time_t(wait / 1000);
            // The part below a second, in nanoseconds: a wait of 1234.5 ms gives 1 s and 234500000
            // ns.
            timeout.tv_nsec = long((wait - timeout.tv_sec * 1000.0) * 1e6);
        }
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            return;
        // Returning destroys `connections`, which closes their sockets and drops whatever is still
        // queued.
        if (fds[0].revents)
            return;

        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (client < 0)
                    break;
                auto c = std::make_unique<Connection>();
                c->client = client;
                c->accepted_ms = now_ms();
                c->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in target{};
                target.sin_family = AF_INET;
                target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                target.sin_port = htons(target_port_);
                if (c->server < 0 || ::connect(c->server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
                    continue; // the client sees its connection closed
                // Only after connect, which thus finishes or fails in place. read_side() relies on
                // it, since it reads until EAGAIN.
                set_non_blocking(c->server);
                // The relay's own hops add no waits of their own.
                const int on = 1;
                ::setsockopt(c->client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                ::setsockopt(c->server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                c->up.from = c->down.to = c->client;
                c->up.to = c->down.from = c->server;
                connections.push_back(std::move(c));
                ++connections_;
            }
        }

        // Connections accepted just now have no entry in `fds` yet.
        const std::size_t polled = (fds.size() - 2) / 2;
        for (std::size_t i = 0; i < polled; ++i) {
            Connection& c = *connections[i];
            // Entries 0 and 1 are the wake pipe and the listener, so connection i has its client
            // at 2 + 2i and its server at 3 + 2i.
            const short client_events = fds[2 + 2 * i].revents;
            const short server_events = fds[3 + 2 * i].revents;
            if ((client_events & (POLLIN | POLLHUP | POLLERR)) && !c.up.read_done)
                read_side(c, c.up, true);
            if ((server_events & (POLLIN | POLLHUP | POLLERR)) && !c.down.read_done)
                read_side(c, c.down, false);
        }
        const double now = now_ms();
        // Runs for every connection, polled or not, because a release can fall due without any
        // socket event.
        for (auto& c : connections) {
            if (!flush_due(c->up, now) || !flush_due(c->down, now))
                c->broken = true;
        }
        // Erased only here, after the loop that matches indices in `connections` to entries in
        // `fds`.
        std::erase_if(connections, [](const auto& c) { return c->done(); });
    }
}
