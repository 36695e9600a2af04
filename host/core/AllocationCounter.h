// Counts calls of the global operator new while counting is switched on.
// A program that calls these functions links AllocationCounter.cpp, which
// replaces the global operator new and delete. A program that also exports
// them (mphost links with AllocationExports.list) sees the allocations of a
// module library it loads too. Calls from every thread are counted; starting
// and stopping is meant for one thread at a time.
#pragma once

namespace mphost {

// Switches counting on and resets the count.
void startCountingAllocations();
// Switches counting off and returns the number of allocations counted.
long stopCountingAllocations();

} // namespace mphost
