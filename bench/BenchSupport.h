// Shared pieces of the Google Benchmark suite: the fastest repetition among
// the aggregates and the allocation counter reported per iteration (driving a
// converter is in BenchModule.h).
#pragma once

#include "BenchModule.h"

#include <benchmark/benchmark.h>

namespace bench {

// Adds the fastest repetition ("min") to a benchmark's aggregates.
void withFastest(benchmark::internal::Benchmark* b);

// Allocations made between construction and report(), as a per-iteration counter.
class AllocationProbe {
public:
    AllocationProbe();
    void report(benchmark::State& state) const;
};

} // namespace bench
