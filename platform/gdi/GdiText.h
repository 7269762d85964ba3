#pragma once
// Text through pango with our own line rules (DrawText's breaking, prefix and
// ellipsis follow Win32, not pango's UAX #14 breaking). Text is UTF-8.
//
// - `&x` underlines x and `&&` is `&`, unless DT_NOPREFIX.
// - DT_EXPANDTABS: tab stops every 8 average character widths.
// - DT_SINGLELINE: CR and LF count as spaces; DT_VCENTER and DT_BOTTOM place
//   the line in the rectangle.
// - DT_WORDBREAK breaks at spaces and tabs; a word wider than the line stays
//   whole unless DT_EDITCONTROL, which breaks it between characters and
//   leaves out a last line that would only partly show.
// - DT_END_ELLIPSIS / DT_WORD_ELLIPSIS shorten a line wider than the
//   rectangle; with DT_MODIFYSTRING the shortened text is written back into
//   the caller's buffer (which needs room for four more bytes, as Win32's).
// - DT_CALCRECT only measures: the right edge (the widest line with word
//   break) and the bottom; the result is the height. Line height is tmHeight.
// - A null text or a length below -1 fails (0, ERROR_INVALID_PARAMETER); -1
//   means a terminated text.
#include "platform/gdi/Gdi.h"

constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_EXPANDTABS = 0x40;
constexpr UINT DT_TABSTOP = 0x80;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_EXTERNALLEADING = 0x200;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;
constexpr UINT DT_INTERNAL = 0x1000;
constexpr UINT DT_EDITCONTROL = 0x2000;
constexpr UINT DT_PATH_ELLIPSIS = 0x4000;
constexpr UINT DT_END_ELLIPSIS = 0x8000;
constexpr UINT DT_MODIFYSTRING = 0x10000;
constexpr UINT DT_RTLREADING = 0x20000;
constexpr UINT DT_WORD_ELLIPSIS = 0x40000;
constexpr UINT DT_HIDEPREFIX = 0x100000;
constexpr UINT DT_PREFIXONLY = 0x200000;

struct DRAWTEXTPARAMS {
  UINT cbSize = sizeof(DRAWTEXTPARAMS);
  int iTabLength = 0;
  int iLeftMargin = 0;
  int iRightMargin = 0;
  UINT uiLengthDrawn = 0;
};

int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format);
// `text` is not const: DT_MODIFYSTRING writes into it.
int DrawTextEx(HDC dc, char* text, int length, RECT* rect, UINT format, DRAWTEXTPARAMS* params);
BOOL TextOut(HDC dc, int x, int y, const char* text, int length);
BOOL ExtTextOut(HDC dc,
                int x,
                int y,
                UINT options,
                const RECT* rect,
                const char* text,
                UINT length,
                const int* dx);
BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
int GetTextFace(HDC dc, int size, char* face);
