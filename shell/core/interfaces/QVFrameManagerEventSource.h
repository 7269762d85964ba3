#pragma once
// The frame events the player raises on the first frame manager instance a
// client created (the module's m_firstFrameManager), for frames of the
// screen-saver loop only. Implemented by the automation object floors above.
#include <cstdint>

class QVFrameManagerEventSource {
 public:
  virtual ~QVFrameManagerEventSource() = default;
  virtual long OnFrameAdded(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) = 0;
  virtual long OnFrameRemoved(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) = 0;
  virtual long OnFrameUpdated(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) = 0;
  virtual long OnFrameThumbnailUpdated(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) = 0;
};
