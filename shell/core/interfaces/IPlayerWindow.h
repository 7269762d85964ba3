#pragma once
// What the shell core asks of the main player window, which sits floors
// above it. The program fills CPlayerModule's window with the real one at
// start; until then (and in tests without a window) nothing is asked.
class IPlayerWindow {
 public:
  virtual ~IPlayerWindow() = default;
  // Takes the confirmed settings at once: topmost state, cache limit,
  // connection type.
  virtual void ApplySettings() = 0;
};
