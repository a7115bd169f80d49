// A replacement of the global operator new for tests of what happens when it
// throws, as it does when memory runs out: while armed it counts the
// allocations of every thread and throws std::bad_alloc at the chosen one.
// Disarmed it is plain malloc. Only the suites that use it link it.
#pragma once

#include <cstdint>

namespace vektest {

// From now on, allocation number `failAt` (counted from 0) throws; -1 disarms.
void ThrowingNewArm(int32_t failAt);
// Disarms; true when the chosen allocation was reached (and threw).
bool ThrowingNewDisarm();

}  // namespace vektest
