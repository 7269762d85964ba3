#pragma once
// The loop events the player raises on the first loop manager instance a
// client created (the module's m_firstLoopManager). The automation object
// implements it floors above; the player only sees this. Called on the UI
// thread; the instance forwards to its own sinks only.
#include <cstdint>

class QVLoopManagerEventSource {
 public:
  virtual ~QVLoopManagerEventSource() = default;
  virtual long OnRemoteLoopRemoved(uint32_t nLoopId, long bNowPlaying) = 0;
};
