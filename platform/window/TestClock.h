#pragma once
// A manual clock for tests: once UseTestClock has run, timers, tick counts,
// message times, double clicks and hover read it, and only AdvanceClock moves
// it. Waits for a timer then sleep until the clock is advanced.
#include <cstdint>

namespace platform {

void UseTestClock();
bool UsingTestClock();
// Moves the clock forward and wakes every thread's wait.
void AdvanceClock(uint32_t milliseconds);

}  // namespace platform
