#pragma once
// Timing of the benchmarks: the median of several runs of a piece of work.
#include <QElapsedTimer>
#include <algorithm>
#include <vector>

namespace BenchTiming {

inline double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs work `runs` times; the median time of one run, in milliseconds.
template <class Work>
double medianMs(int runs, Work&& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return medianOf(times);
}

}  // namespace BenchTiming
