#pragma once

// The local stand-in of the service that the benchmarks run the program
// against: the end-to-end tests' road (its own test certificates and HTTPS
// mock, handed to the program with Road::hand_to), with a mock that keeps no
// request bodies.

#include "road.h"

class BenchStandIn : public Road {
public:
    // Connections: closed after each answer, or kept open as the service does.
    enum class Connections { Closed, KeptAlive };

    explicit BenchStandIn(Connections connections = Connections::Closed);

    // False, and said on standard error, when it could not be set up.
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
};
