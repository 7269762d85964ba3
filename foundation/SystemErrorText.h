#pragma once
// The system's message for an error number.
#include "platform/CString.h"
#include "platform/types.h"

// The message of a Win32 or Internet error number, without a line end;
// false, leaving `text` untouched, for a number the system has no text for.
bool GetSystemErrorText(DWORD code, CString& text);
