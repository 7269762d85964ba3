#pragma once
// Keyboard accelerator tables: loaded from the embedded ".acc" resources or
// made from entries, and matched against key-down messages.
#include "platform/resources/AcceleratorTable.h"
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

using HACCEL = struct HACCEL__*;

// Tables are found by MAKEINTRESOURCE(id) or "#<id>" (the instance is
// ignored); loading one id again gives the same table, which then needs as
// many DestroyAcceleratorTable calls: only the last returns nonzero.
// CreateAcceleratorTable copies the entries (count >= 1, else ERROR_INVALID_PARAMETER).
// TranslateAccelerator looks only at WM_KEYDOWN and WM_SYSKEYDOWN, matches
// FVIRTKEY entries against the key and the Ctrl, Shift and Alt states (all
// three must match) and sends WM_COMMAND MAKEWPARAM(cmd, 1) to the window;
// nonzero when it did. A dead table fails with ERROR_INVALID_ACCEL_HANDLE.
HACCEL LoadAccelerators(HINSTANCE instance, const char* tableName);
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// Null entries give the number of entries; else copies up to `count` and
// returns how many it copied.
int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count);
int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg);
