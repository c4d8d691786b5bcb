// Other work on the machine only ever adds time, so the least of the
// repetitions (--benchmark_repetitions=N) is the steadiest figure. Add it to a
// benchmark with ->Apply(least_of_repetitions).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline void least_of_repetitions(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}
