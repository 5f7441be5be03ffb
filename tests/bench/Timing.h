#pragma once

// Timing for the benchmarks: the best of several runs, which is the figure least
// disturbed by whatever else the machine does.

#include <windows.h>

#include <algorithm>
#include <vector>

namespace benchtiming {

inline double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The shortest time of `runs` calls of `action(run)`, in seconds.
template <class Action> double BestOf(int runs, Action action) {
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const double start = Now();
        action(run);
        best = std::min(best, Now() - start);
    }
    return best;
}

// The times of `runs` calls of `action(run)`, in seconds, shortest first.
template <class Action> std::vector<double> SortedTimes(int runs, Action action) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double start = Now();
        action(run);
        times.push_back(Now() - start);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// The middle one of times sorted shortest first.
inline double Median(const std::vector<double>& sorted) {
    const std::size_t n = sorted.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

} // namespace benchtiming
