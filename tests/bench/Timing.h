#pragma once

// Timing for the benchmarks: the best of several runs, which is the figure least
// disturbed by whatever else the machine does.

#include <windows.h>

#include <algorithm>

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

} // namespace benchtiming
