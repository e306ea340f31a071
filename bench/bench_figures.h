#pragma once

// How the benchmarks sum up their runs.

#include <QString>

#include <algorithm>
#include <vector>

// The middle run (the upper one of an even count); 0 without runs.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// "median (min–max)" for a table cell; "-" without runs.
inline QString cell(std::vector<double> v, int decimals = 0)
{
    if (v.empty())
        return QStringLiteral("-");
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 (%2–%3)")
        .arg(v[v.size() / 2], 0, 'f', decimals)
        .arg(v.front(), 0, 'f', decimals)
        .arg(v.back(), 0, 'f', decimals);
}
