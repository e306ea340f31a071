/*
 * Readies the local mock in steps; a failed one leaves ready_ false and the mock unconfigured.
 */
#include "bench_stand_in.h"

#include <cstdio>

BenchStandIn::BenchStandIn(Connections connections)
{
    if (!set_up() || !open_stand_in()) {
        std::fprintf(stderr, "the stand-in: %s\n", qPrintable(error()));
        return;
    }
    mock().set_record_bodies(false);
    mock().set_keep_alive(connections == Connections::KeptAlive);
    ready_ = true;
}
