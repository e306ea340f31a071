#pragma once

#include <QString>

#include <chrono>
#include <utility>

// When the pieces of an explanation being written reach the screen. A text
// area lays out and paints the whole paragraph written to at every addition,
// so a batch costs more the longer its paragraph is. The first piece is shown
// at once; later pieces wait, and the next batch comes no sooner than a frame
// after the last one began and no sooner than `cost_factor` times what the
// last one cost: however fast the stream, writing takes a bounded share of
// the UI thread. For the eye, a batch waits at most `longest_wait`, unless
// batches are so dear that even then the UI thread would be mostly busy.
//
// Pure: the caller says what time it is, shows what take() gives and reports
// what that cost.
class WritePace {
public:
    using Time = std::chrono::microseconds; // on a steady clock
    struct Rules {
        Time frame = std::chrono::milliseconds(16);
        // Writing takes at most about 1/80 of the UI thread: a batch of both
        // text areas (laid out and painted) costs 1-5 ms on a small machine,
        // which puts a fast stream's batches a tenth to a quarter of a second
        // apart.
        int cost_factor = 80;
        Time longest_wait = std::chrono::milliseconds(250);
        // Past `longest_wait`, still no more than this share (1 / n).
        int busiest_share = 4;
    };

    WritePace() = default;
    explicit WritePace(Rules rules)
        : rules_(rules)
    {
    }

    void add(const QString& piece) { pending_ += piece; }
    bool has_pending() const { return !pending_.isEmpty(); }
    // What has arrived and is not on screen yet.
    const QString& pending() const { return pending_; }

    // How long from `now` until what waits is due; zero: now.
    Time wait(Time now) const;
    // Takes what waits, to be shown now.
    QString take() { return std::exchange(pending_, QString()); }
    // A batch was shown from `began` to `ended`. The first one opens the
    // windows, a cost that the following batches do not have: it counts as
    // nothing.
    void shown(Time began, Time ended);

private:
    Rules rules_;
    QString pending_;
    bool any_shown_ = false;
    Time next_due_{0};
};
