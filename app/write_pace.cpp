/*
 * Makes the first update due at once and lets costly later ones lengthen the gap.
 */
#include "app/write_pace.h"

#include <algorithm>

WritePace::Time WritePace::wait(Time now) const
{
    if (!any_shown_)
        return Time(0);
    return std::max(Time(0), next_due_ - now);
}

void WritePace::shown(Time began, Time ended)
{
    const Time cost = std::max(Time(0), ended - began);
    Time gap = rules_.frame;
    if (any_shown_) {
        // longest_wait caps only the cost_factor term; the busiest_share term can exceed it.
        gap = std::max({gap, std::min(cost * rules_.cost_factor, rules_.longest_wait), cost * rules_.busiest_share});
    }
    any_shown_ = true;
    next_due_ = began + gap;
}
