#pragma once
// The loop manager automation class: reads of the player's loops from the
// local database as archived records, and the loop event of the
// screen-saver loop. A thin layer over its own loop table manager: each
// read fills a new record (or array) and archives it into the caller's
// VARIANT, which is cleared first; a CServiceException of the table manager
// gives S_FALSE with the thread's error information (source
// "QVLoopManager") and leaves the VARIANT as the caller passed it.
//
// The module's event source: an instance enters itself as the module's
// m_firstLoopManager when it is made while that field is empty, and the end
// of any instance empties the field, so the player's events reach nobody
// until another instance is made.
//
// Calls arrive on the UI thread. OnRemoteLoopRemoved raises the event on
// this instance's sinks only, in the order they were advised.
#include "app/automation/DataOperation.h"
#include "automation/Events.h"
#include "data/managers/LoopManagerBase.h"
#include "platform/com/Variant.h"
#include "shell/core/interfaces/QVLoopManagerEventSource.h"

class QVLoopManager : public QVLoopManagerEventSource {
 public:
  QVLoopManager();
  ~QVLoopManager() override;
  QVLoopManager(const QVLoopManager&) = delete;
  QVLoopManager& operator=(const QVLoopManager&) = delete;

  // Loops of the type (1 own, 2 joined), oldest first, as a CLoopArray.
  HRESULT GetLoopsByType(SHORT nLoopType, VARIANT* pvarLoopArray);
  HRESULT GetNowPlayingLoops(VARIANT* pvarLoopArray);
  // One CLoopItem; an unknown id is error 1001 with text 274.
  HRESULT GetLoopById(ULONG nLoopId, VARIANT* pvarLoop);
  HRESULT GetNowPlayingLoopsCount(ULONG* pCount);
  // Raises the event with the two arguments; S_OK.
  long OnRemoteLoopRemoved(uint32_t nLoopId, long bNowPlaying) override;

  automation::ConnectionPoint<automation::IQVLoopManagerEvents>& ConnectionPoint() {
    return events_;
  }

 private:
  CLoopManagerBase manager_;
  automation::ConnectionPoint<automation::IQVLoopManagerEvents> events_;
};
