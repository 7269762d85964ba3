#pragma once
// A fixed pool of real, distinct window procedures, each bound at run time to
// one object. A bound object's procedure can be stored by a later subclasser
// and called through CallWindowProc or directly, like any WNDPROC; no code is
// written at run time. The pool holds kThunkCount procedures; when all are in
// use, binding fails with ERROR_NOT_ENOUGH_MEMORY.
#include <cstddef>

#include "platform/window/Window.h"

namespace platform {

inline constexpr size_t kThunkCount = 8192;

using ThunkTarget = LRESULT (*)(void* object, HWND, UINT, WPARAM, LPARAM);

// Null (and ERROR_NOT_ENOUGH_MEMORY) when the pool is used up.
WNDPROC AllocateThunk(void* object, ThunkTarget target);
// Returns the procedure to the pool; a procedure not from it is ignored.
void FreeThunk(WNDPROC proc);
// For an object that goes while a later subclass still calls its
// procedure: from now on the procedure passes every message to `next`, and
// returns to the pool when the window's WM_NCDESTROY has passed.
void ForwardThunk(WNDPROC proc, WNDPROC next);
// How many procedures are bound now (a debug counter).
size_t ThunksInUse();

}  // namespace platform
