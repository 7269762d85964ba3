#pragma once
// Apartments have no meaning here: every thread may call every object, and
// calls from other processes are served by the thread that exported the
// object (platform/ipc). Kept so code written against COM starts the same.
#include "platform/com/HResult.h"

inline HRESULT CoInitialize(void*) {
  return S_OK;
}
inline void CoUninitialize() {}
