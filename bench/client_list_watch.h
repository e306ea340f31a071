#pragma once

// Changes of the window manager's client list (_NET_CLIENT_LIST), as X events
// on a connection of the benchmark's own: the moment a new top-level window is
// managed, without polling that would load the X server while the program works.

#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <xcb/xcb.h>

class ClientListWatch {
public:
    ClientListWatch()
        : conn_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(conn_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_CLIENT_LIST";
        auto reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof name - 1, name), nullptr);
        atom_ = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        xcb_flush(conn_);
    }
    ~ClientListWatch() { xcb_disconnect(conn_); }
    ClientListWatch(const ClientListWatch&) = delete;
    ClientListWatch& operator=(const ClientListWatch&) = delete;

    bool connected() const { return xcb_connection_has_error(conn_) == 0 && atom_ != XCB_ATOM_NONE; }

    void drain()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_))
            std::free(e);
    }

    // The steady-clock time (ms) of the next change, or nothing when none came
    // within `timeout_ms`.
    std::optional<double> next_change(int timeout_ms)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
                const double at = now_ms();
                const bool hit = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                    && reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == atom_;
                std::free(e);
                if (hit)
                    return at;
            }
            const int left = timeout_ms - int(waited.elapsed());
            pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
            if (left <= 0 || ::poll(&fd, 1, left) <= 0)
                return std::nullopt;
        }
    }

    static double now_ms()
    {
        using namespace std::chrono;
        return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    }

private:
    xcb_connection_t* conn_;
    xcb_window_t root_ = 0;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
};
