#pragma once

// Waiting on a condition with a deadline, never for a fixed time: how the
// end-to-end fixtures, the Wine tests and the benchmarks wait.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// Polls `condition` until it holds or `timeout_ms` have passed; true when it
// held. This process's events are handled between looks (its own windows stay
// painted, replies and signals arrive), with a short sleep so as not to spin.
template <typename F> bool wait_until(F&& condition, int timeout_ms = 10000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// The same without handling events: while a session starts, before this
// process has an event loop, and for waits that must not run its events.
template <typename F> bool wait_for(F&& condition, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}
