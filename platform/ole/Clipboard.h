#pragma once
// The clipboard calls over the display's clipboard transport, for text
// (CF_TEXT, UTF-8 on this platform; CF_UNICODETEXT) and file lists
// (CF_HDROP). One thread at a time has the clipboard open. Handles given to
// SetClipboardData belong to the clipboard; those GetClipboardData answers
// stay valid until the clipboard is closed, which frees them. The transport
// holds one content at a time: the last format set is what other programs
// see.
#include "platform/ole/DataObject.h"
#include "platform/window/Window.h"

using HANDLE = void*;

constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// The same number for the same name (without case), shared with
// RegisterWindowMessage as the system shares them; 0 for an empty or too
// long name.
UINT RegisterClipboardFormat(const char* name);
// The registered name, cut to size - 1 characters; 0 for standard formats
// and unregistered numbers.
int GetClipboardFormatName(UINT format, char* name, int size);

BOOL OpenClipboard(HWND owner);
// Drops our content; the opener becomes the owner. Until the clipboard is
// closed it then holds only what is set; another program's content stays
// for the others until something is set, as the transport cannot own an
// empty clipboard.
BOOL EmptyClipboard();
// The handle on success. Other formats, delayed rendering (null data) and a
// file list that does not read fail with the handle still the caller's.
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
BOOL CloseClipboard();
