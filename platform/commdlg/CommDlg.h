#pragma once
// The common dialogs: file open and save, print, colour choice, and the
// extended error the three leave behind.
//
// Guarantees, as on Win32:
// - A result never runs past the caller's buffer. A file result that does
//   not fit fails with FNERR_BUFFERTOOSMALL (CommDlgExtendedError) and, when
//   the buffer holds at least two characters, the size needed (characters,
//   with the final NULs) in its first two bytes.
// - With OFN_ALLOWMULTISELECT several names come back as the folder, a NUL,
//   each name and a NUL, and a second NUL at the end; one name comes back as
//   one full path. nFileOffset and nFileExtension are set for one path.
// - A hook (OFN_ENABLEHOOK) lives in a child dialog of the frame: it gets
//   WM_INITDIALOG with the OPENFILENAME, then WM_NOTIFY CDN_INITDONE,
//   CDN_SELCHANGE and CDN_FILEOK; CDM_GETSPEC, CDM_GETFILEPATH and
//   CDM_GETFOLDERPATH sent to the frame answer the length with the final NUL
//   and copy when the buffer is large enough.
// - Cancelling returns FALSE with CommDlgExtendedError 0.
//
// Differences: paths use '/'. The dialog is the desktop's file chooser
// (xdg-desktop-portal over D-Bus) when one answers and QV_PORTAL is not
// "off", else our own dialog; the headless backend always uses ours unless
// QV_PORTAL is "on". On the portal the hook runs in a hidden stand-in frame:
// the title its WM_INITDIALOG sets becomes the chooser's title, and it gets
// one CDN_SELCHANGE answered from the chooser's result before the buffer is
// filled. Our dialog selects one name with the mouse; several are typed in
// the name field as "a" "b", and every change of that field is a
// CDN_SELCHANGE. Custom templates (OFN_ENABLETEMPLATE) are not offered.
#include <cstdint>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

using LPOFNHOOKPROC = uintptr_t (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAME {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  const char* lpstrFilter = nullptr;
  char* lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  char* lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  char* lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  const char* lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;
  const char* lpTemplateName = nullptr;
  void* pvReserved = nullptr;
  DWORD dwReserved = 0;
  DWORD FlagsEx = 0;
};

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// Notifications to the hook (OFNOTIFY in lParam) and messages to the frame.
constexpr UINT CDN_FIRST = static_cast<UINT>(-601);
constexpr UINT CDN_INITDONE = CDN_FIRST;
constexpr UINT CDN_SELCHANGE = CDN_FIRST - 1;
constexpr UINT CDN_FOLDERCHANGE = CDN_FIRST - 2;
constexpr UINT CDN_FILEOK = CDN_FIRST - 5;
constexpr UINT CDN_TYPECHANGE = CDN_FIRST - 6;
constexpr UINT CDM_FIRST = WM_USER + 100;
constexpr UINT CDM_GETSPEC = CDM_FIRST + 0;
constexpr UINT CDM_GETFILEPATH = CDM_FIRST + 1;
constexpr UINT CDM_GETFOLDERPATH = CDM_FIRST + 2;

struct OFNOTIFY {
  NMHDR hdr;
  OPENFILENAME* lpOFN = nullptr;
  char* pszFile = nullptr;
};

// Controls of the file dialog frame.
constexpr int kFileDialogFolderId = 0x0441;
constexpr int kFileDialogListId = 0x0460;
constexpr int kFileDialogTypeId = 0x0470;
constexpr int kFileDialogNameId = 0x0480;

// Extended errors.
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD CDERR_NOHOOK = 0x000B;
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD PDERR_PRINTERNOTFOUND = 0x100B;
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
// The error of the calling thread's last common dialog; 0 after success or
// cancel.
DWORD CommDlgExtendedError();

namespace platform {

// Sets the calling thread's common dialog error (for the dialogs' own code).
void SetCommDlgError(DWORD error);

enum class PortalMode { kAuto, kOff, kOn };
// From QV_PORTAL ("auto", "off", "on"; anything else is auto).
PortalMode CurrentPortalMode();

}  // namespace platform
