#pragma once
// One-shot and periodic timers whose callbacks run on one timer thread of
// the process, as the system's multimedia timers do. Callbacks run one at a
// time; a slow one delays the others. Killing a timer stops every call not
// yet begun; a call already running finishes (so a callback may kill its
// own timer, and a killer never waits for a callback that waits for it).
// Timer ids are never reused while the process runs.
#include <cstdint>
#include <functional>

#include "platform/types.h"

using DWORD_PTR = uintptr_t;
using LPTIMECALLBACK =
    void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

struct TIMECAPS {
  UINT wPeriodMin = 0;
  UINT wPeriodMax = 0;
};

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr UINT TIMERR_NOERROR = 0;
constexpr UINT MMSYSERR_INVALPARAM = 11;
constexpr UINT TIMERR_NOCANDO = 97;

// Returns the timer id, or 0 when the arguments are invalid (no callback,
// a periodic timer with delay 0).
UINT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// TIMERR_NOERROR, or MMSYSERR_INVALPARAM for an unknown or finished timer.
UINT timeKillEvent(UINT timerId);
UINT timeGetDevCaps(TIMECAPS* caps, UINT size);
// The timer thread always runs at its finest resolution; these only check.
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);

namespace platform {

// The same timers with a function object; period 0 makes a one-shot timer.
UINT StartTimer(uint32_t delay_ms, uint32_t period_ms, std::function<void()> callback);
bool StopTimer(UINT id);

}  // namespace platform
