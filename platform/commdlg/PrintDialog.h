#pragma once
// PrintDlg and the print job calls of a printer DC.
//
// Guarantees, as on Win32: PD_RETURNDC gives a printer DC whose
// GetDeviceCaps answers the page in pixels (HORZRES, VERTRES) and 300 for
// LOGPIXELSX/Y; StartDoc answers a job id above 0 or SP_ERROR, StartPage and
// EndPage above 0 or SP_ERROR; a print hook (PD_ENABLEPRINTHOOK) gets every
// message of the dialog first, WM_INITDIALOG with the PRINTDLG. Cancelling
// returns FALSE with CommDlgExtendedError 0.
//
// Differences: the page is a PDF (cairo), A4 unless /etc/papersize says
// "letter". With QV_PRINT_TO_FILE set, EndDoc leaves the PDF at that path;
// otherwise it goes to the default CUPS queue through `lp`, run with an
// argument vector, and EndDoc fails when `lp` cannot take it. The
// document's name becomes the PDF's title. The dialog is
// ours (printer, copies); setup hooks and templates are not offered.
#include <cstdint>

#include "platform/commdlg/CommDlg.h"

using LPPRINTHOOKPROC = uintptr_t (*)(HWND, UINT, WPARAM, LPARAM);
using LPSETUPHOOKPROC = uintptr_t (*)(HWND, UINT, WPARAM, LPARAM);
using HGLOBAL = void*;

struct PRINTDLG {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HGLOBAL hDevMode = nullptr;
  HGLOBAL hDevNames = nullptr;
  HDC hDC = nullptr;
  DWORD Flags = 0;
  WORD nFromPage = 0;
  WORD nToPage = 0;
  WORD nMinPage = 0;
  WORD nMaxPage = 0;
  WORD nCopies = 0;
  HINSTANCE hInstance = nullptr;
  LPARAM lCustData = 0;
  LPPRINTHOOKPROC lpfnPrintHook = nullptr;
  LPSETUPHOOKPROC lpfnSetupHook = nullptr;
  const char* lpPrintTemplateName = nullptr;
  const char* lpSetupTemplateName = nullptr;
  HGLOBAL hPrintTemplate = nullptr;
  HGLOBAL hSetupTemplate = nullptr;
};

constexpr DWORD PD_ALLPAGES = 0x00000000;
constexpr DWORD PD_SELECTION = 0x00000001;
constexpr DWORD PD_PAGENUMS = 0x00000002;
constexpr DWORD PD_NOSELECTION = 0x00000004;
constexpr DWORD PD_NOPAGENUMS = 0x00000008;
constexpr DWORD PD_RETURNDC = 0x00000100;
constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
constexpr DWORD PD_ENABLEPRINTHOOK = 0x00001000;
constexpr DWORD PD_ENABLESETUPHOOK = 0x00002000;

// The print dialog's controls.
constexpr int kPrintDialogPrinterId = 0x0473;
constexpr int kPrintDialogCopiesId = 0x0482;

struct DOCINFO {
  int cbSize = 0;
  const char* lpszDocName = nullptr;
  const char* lpszOutput = nullptr;
  const char* lpszDatatype = nullptr;
  DWORD fwType = 0;
};

constexpr int SP_ERROR = -1;

BOOL PrintDlg(PRINTDLG* pd);
int StartDoc(HDC dc, const DOCINFO* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
