#pragma once

// Where the selection reads the time, in seconds with fractions. Tests use a
// clock they advance themselves.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// Monotonic: setting the wall clock while the selection window is open neither ends the
// selection at once nor keeps it open for hours.
class SteadyClock : public Clock {
public:
    double now() const override;
};
