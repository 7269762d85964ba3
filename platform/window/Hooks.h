#pragma once
// Thread hooks: WH_MSGFILTER, WH_KEYBOARD, WH_CBT, WH_MOUSE and
// WH_CALLWNDPROCRET, on the calling thread only (a global hook, thread id 0
// or another thread, fails with ERROR_NOT_SUPPORTED). The newest hook runs
// first and passes on with CallNextHookEx. Without hooks a message costs one
// test. WH_CALLWNDPROCRET sees every sent message, including the ones the
// window manager sends itself (WM_MOVE, WM_SIZE, ...).
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

using HHOOK = struct HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

HHOOK SetWindowsHookEx(int id, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Runs WH_MSGFILTER for a message of a modal loop; TRUE when a hook took it.
BOOL CallMsgFilter(MSG* msg, int code);
