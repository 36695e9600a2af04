/*
 * Adds a "min" aggregate to a benchmark, and reports allocations counted from probe construction
 * to report() averaged over iterations.
 */
#include "BenchSupport.h"

#include "AllocationCounter.h"

#include <algorithm>
#include <vector>

namespace bench {

void withFastest(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min", [](const std::vector<double>& v) {
        // An empty list of repetitions yields 0 instead of dereferencing end().
        return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
    });
}

AllocationProbe::AllocationProbe() {
    mphost::startCountingAllocations();
}

void AllocationProbe::report(benchmark::State& state) const {
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(mphost::stopCountingAllocations()), benchmark::Counter::kAvgIterations);
}

} // namespace bench
