#pragma once
// A manual clock for tests: while it is on, timers, tick counts, message
// times, double clicks and hover read it, and only AdvanceClock moves it.
// Waits for a timer then sleep until the clock is advanced. It never goes
// back: each time it is turned on it goes on from where it stopped.
#include <cstdint>

namespace platform {

// Turns the test clock on for the rest of the process (a benchmark's run).
void UseTestClock();
bool UsingTestClock();
// Moves the clock forward and wakes every thread's wait.
void AdvanceClock(uint32_t milliseconds);

// The test clock while one of these lives: a test's timers, and those of the
// tests after it in the same process, run on the real clock again once the
// last one ends. They nest.
class ScopedTestClock {
 public:
  ScopedTestClock();
  ~ScopedTestClock();
  ScopedTestClock(const ScopedTestClock&) = delete;
  ScopedTestClock& operator=(const ScopedTestClock&) = delete;
};

}  // namespace platform
