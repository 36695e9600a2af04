// Counts allocations while counting is switched on. A program that calls these
// functions links AllocationCounter.cpp, which replaces the global operator
// new and delete, each call of which counts. A program that also exports them
// (mphost links with AllocationExports.list on ELF platforms) sees the
// allocations of a module library it loads that takes operator new from the
// C++ runtime library too; other allocation functions are counted by whoever
// redirects them through countAllocation (mphost validate, for the functions
// a library imports). Calls from every thread are counted; starting and
// stopping is meant for one thread at a time.
#pragma once

namespace mphost {

// Switches counting on and resets the count.
void startCountingAllocations();
// Switches counting off and returns the number of allocations counted.
long stopCountingAllocations();
// The function through which the first allocation since the last start was
// made, such as "malloc" (a string literal), or null when there was none.
const char* firstCountedAllocation();
// Counts one allocation made through function (a string literal) when
// counting is on. Allocates nothing.
void countAllocation(const char* function);

} // namespace mphost
