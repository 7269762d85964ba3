#pragma once
// GDI on cairo and pango: device contexts, pens, brushes, fonts, bitmaps,
// DIB sections and regions, with Win32's names, argument orders and values.
//
// Guarantees and deliberate differences from Win32:
// - Handles of every kind live in one process-wide table and are never
//   reused, so a stale handle fails (FALSE/NULL, ERROR_INVALID_HANDLE)
//   instead of reaching another object.
// - Deleting an object still selected into a DC (or kept by SaveDC) returns
//   TRUE but the object lives on under the DC; it is freed when the last DC
//   lets go of it. Stock objects ignore DeleteObject.
// - A DC is one persistent cairo_t on its target plus Win32's DC state. It
//   belongs to the thread that made it.
// - Pixels are premultiplied ARGB32. Shapes are aliased, pen centres on pixel
//   centres, right/bottom exclusive, and write alpha 255. Pixels are ours;
//   region geometry follows Win32's rules exactly (Region.cpp).
// - The system colours are one fixed classic scheme.
#include <cstdint>

#include "platform/LogFont.h"
#include "platform/threading/KernelObjects.h"
#include "platform/types.h"
#include "platform/window/WindowDrawing.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
typedef struct _cairo cairo_t;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
  return BYTE(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
  return BYTE((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
  return BYTE((c >> 16) & 0xFF);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
#define GDI_ERROR 0xFFFFFFFFL
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(-1))

// Object types (GetObjectType, GetCurrentObject).
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_DC = 3;
constexpr UINT OBJ_PAL = 5;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;
constexpr UINT OBJ_REGION = 8;
constexpr UINT OBJ_MEMDC = 10;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_PALETTE = 15;
constexpr int DEFAULT_GUI_FONT = 17;

// Pens and brushes.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;

// Background modes, fill modes, stretch modes, text alignment.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT ETO_OPAQUE = 0x2;
constexpr UINT ETO_CLIPPED = 0x4;

// Raster operations. BitBlt supports SRCCOPY, PATCOPY, BLACKNESS, WHITENESS
// and DSTINVERT; the others fail with a log line.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Device capabilities.
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// Regions.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr DWORD RDH_RECTANGLES = 1;

// Fonts.
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;

// Bitmaps and DIBs.
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;

// System colours.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

// DrawEdge, DrawFrameControl, DrawState.
constexpr UINT BDR_RAISEDOUTER = 0x1;
constexpr UINT BDR_SUNKENOUTER = 0x2;
constexpr UINT BDR_RAISEDINNER = 0x4;
constexpr UINT BDR_SUNKENINNER = 0x8;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x1;
constexpr UINT BF_TOP = 0x2;
constexpr UINT BF_RIGHT = 0x4;
constexpr UINT BF_BOTTOM = 0x8;
constexpr UINT BF_RECT = 0xF;
constexpr UINT BF_MIDDLE = 0x800;
constexpr UINT BF_SOFT = 0x1000;
constexpr UINT BF_ADJUST = 0x2000;
constexpr UINT BF_FLAT = 0x4000;
constexpr UINT BF_MONO = 0x8000;
constexpr UINT DFC_CAPTION = 1;
constexpr UINT DFC_BUTTON = 4;
constexpr UINT DFCS_CAPTIONCLOSE = 0x0;
constexpr UINT DFCS_BUTTONCHECK = 0x0;
constexpr UINT DFCS_BUTTONRADIO = 0x4;
constexpr UINT DFCS_BUTTONPUSH = 0x10;
constexpr UINT DFCS_INACTIVE = 0x100;
constexpr UINT DFCS_PUSHED = 0x200;
constexpr UINT DFCS_CHECKED = 0x400;
constexpr UINT DFCS_HOT = 0x1000;
constexpr UINT DFCS_FLAT = 0x4000;
constexpr UINT DST_BITMAP = 0x4;
constexpr UINT DST_ICON = 0x3;
constexpr UINT DSS_NORMAL = 0x0;
constexpr UINT DSS_DISABLED = 0x20;
constexpr UINT DI_NORMAL = 0x3;

// Image loading.
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0;
constexpr UINT LR_LOADFROMFILE = 0x10;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr UINT LR_DEFAULTSIZE = 0x40;
constexpr UINT LR_SHARED = 0x8000;
inline const char* MAKEINTRESOURCE(uintptr_t id) {
  return reinterpret_cast<const char*>(id);
}
inline bool IS_INTRESOURCE(const char* name) {
  return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

struct LOGPEN {
  UINT lopnStyle = 0;
  POINT lopnWidth;
  COLORREF lopnColor = 0;
};

struct LOGBRUSH {
  UINT lbStyle = 0;
  COLORREF lbColor = 0;
  uintptr_t lbHatch = 0;
};

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 0;
  void* bmBits = nullptr;
};

struct BITMAPINFOHEADER {
  DWORD biSize = sizeof(BITMAPINFOHEADER);
  LONG biWidth = 0;
  LONG biHeight = 0;
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = BI_RGB;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};

struct RGBQUAD {
  BYTE rgbBlue = 0;
  BYTE rgbGreen = 0;
  BYTE rgbRed = 0;
  BYTE rgbReserved = 0;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BLENDFUNCTION {
  BYTE BlendOp = AC_SRC_OVER;
  BYTE BlendFlags = 0;
  BYTE SourceConstantAlpha = 255;
  BYTE AlphaFormat = 0;
};

struct TEXTMETRIC {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  LONG tmOverhang = 0;
  LONG tmDigitizedAspectX = 96;
  LONG tmDigitizedAspectY = 96;
  char tmFirstChar = 0x20;
  char tmLastChar = 0x7E;
  char tmDefaultChar = 0x1F;
  char tmBreakChar = 0x20;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
};

struct RGNDATAHEADER {
  DWORD dwSize = sizeof(RGNDATAHEADER);
  DWORD iType = RDH_RECTANGLES;
  DWORD nCount = 0;
  DWORD nRgnSize = 0;
  RECT rcBound;
};

// The header followed by nCount RECTs, as Win32 lays it out.
struct RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
};

struct XFORM {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};

struct ICONINFO {
  BOOL fIcon = TRUE;
  DWORD xHotspot = 0;
  DWORD yHotspot = 0;
  HBITMAP hbmMask = nullptr;
  HBITMAP hbmColor = nullptr;
};

// Device contexts.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
int GetDeviceCaps(HDC dc, int index);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
UINT GetObjectType(HGDIOBJ object);

// Clipping: regions in device coordinates (the viewport origin does not move
// them), rectangles in logical ones.
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* rect);
int GetClipRgn(HDC dc, HRGN region);

// Objects.
HGDIOBJ GetStockObject(int index);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH GetSysColorBrush(int index);
HFONT CreateFontIndirect(const LOGFONT* logfont);
HFONT CreateFont(int height,
                 int width,
                 int escapement,
                 int orientation,
                 int weight,
                 DWORD italic,
                 DWORD underline,
                 DWORD strikeOut,
                 DWORD charSet,
                 DWORD outPrecision,
                 DWORD clipPrecision,
                 DWORD quality,
                 DWORD pitchAndFamily,
                 const char* face);
int GetObject(HGDIOBJ object, int size, void* buffer);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);

// Bitmaps. Bitmaps are 32 bits per pixel; a compatible bitmap starts opaque
// black, a DIB section zeroed. A DIB section with a positive height keeps its
// rows bottom-up in the bits the caller gets, as Win32's does.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateDIBSection(HDC dc,
                         const BITMAPINFO* info,
                         UINT usage,
                         void** bits,
                         void* section,
                         DWORD offset);
// 24 or 32 bits per pixel, either row order (the sign of biHeight). With
// null bits, GetDIBits fills in the header only.
int GetDIBits(HDC dc,
              HBITMAP bitmap,
              UINT start,
              UINT lines,
              void* bits,
              BITMAPINFO* info,
              UINT usage);
int SetDIBits(HDC dc,
              HBITMAP bitmap,
              UINT start,
              UINT lines,
              const void* bits,
              const BITMAPINFO* info,
              UINT usage);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size);
// Bitmaps and icons from the program's resources (`PNG`, `BITMAP`, `ICON`
// and `CURSOR` types, by MAKEINTRESOURCE id) or, with LR_LOADFROMFILE, from
// a file; NULL with ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_INVALID_DATA.
HANDLE LoadImage(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);
HBITMAP LoadBitmap(HINSTANCE instance, const char* name);
HICON LoadIcon(HINSTANCE instance, const char* name);
// The standard icons, as LoadIcon(nullptr, ...) names them.
inline const char* const IDI_HAND = reinterpret_cast<const char*>(32513);
inline const char* const IDI_QUESTION = reinterpret_cast<const char*>(32514);
inline const char* const IDI_EXCLAMATION = reinterpret_cast<const char*>(32515);
inline const char* const IDI_ASTERISK = reinterpret_cast<const char*>(32516);
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
BOOL DestroyIcon(HICON icon);
// A new handle of the same image, destroyed on its own. System cursors are
// shared: their copy is the same handle.
HICON CopyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc,
                int x,
                int y,
                HICON icon,
                int cx,
                int cy,
                UINT step,
                HBRUSH flicker,
                UINT flags);

// Attributes.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int SetPolyFillMode(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);

// Shapes. The rectangle helpers are in GdiRect.h.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
BOOL PaintRgn(HDC dc, HRGN region);

// Copies between DCs.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dst,
                int x,
                int y,
                int width,
                int height,
                HDC src,
                int srcX,
                int srcY,
                int srcWidth,
                int srcHeight,
                DWORD rop);
BOOL AlphaBlend(HDC dst,
                int x,
                int y,
                int width,
                int height,
                HDC src,
                int srcX,
                int srcY,
                int srcWidth,
                int srcHeight,
                BLENDFUNCTION blend);
BOOL TransparentBlt(HDC dst,
                    int x,
                    int y,
                    int width,
                    int height,
                    HDC src,
                    int srcX,
                    int srcY,
                    int srcWidth,
                    int srcHeight,
                    UINT transparent);

// Window-style drawing.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);
BOOL DrawState(HDC dc,
               HBRUSH brush,
               void* callback,
               LPARAM data,
               WPARAM extra,
               int x,
               int y,
               int cx,
               int cy,
               UINT flags);

namespace platform {
enum class SystemPalette { kSkin, kLight };
// "light" is the light palette; unset, empty or "skin" the skin's; anything
// else the skin's with one log line.
SystemPalette PaletteFromName(const char* name);
// Chosen from QV_PALETTE at the first use.
SystemPalette CurrentSystemPalette();
// Switches GetSysColor and the system brushes (tests, and a start-up choice).
void UseSystemPalette(SystemPalette palette);
}  // namespace platform

// System colours from one palette: the skin's (the default) or the classic
// light one (QV_PALETTE=light). GetSysColorBrush's brushes are stock objects
// that follow the palette.
DWORD GetSysColor(int index);

// Palettes are not used on a 32-bit surface; these succeed and do nothing.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);

// Themes are not offered: OpenThemeData answers NULL, so callers take their
// classic path.
using HTHEME = void*;
HTHEME OpenThemeData(HWND hwnd, const wchar_t* classes);
int MulDiv(int number, int numerator, int denominator);

namespace platform::gdi {

// The cairo surface a bitmap draws into (owned by the bitmap), or null.
cairo_surface_t* BitmapSurface(HBITMAP bitmap);
// The cairo context and surface of a DC, for the GDI+ and image layers.
// The context's matrix and clip are the DC's current ones.
struct DcTarget {
  cairo_t* cr = nullptr;
  cairo_surface_t* surface = nullptr;
};
DcTarget PrepareDcForDrawing(HDC dc);
// Draws the block (x, y, w, h of a premultiplied ARGB32 surface) unscaled
// with its alpha at (dx, dy) of the DC, within the DC's clip: the pixels of
// cairo's OVER, without setting up a cairo paint. False, nothing drawn, when
// the DC or the surface is not one this covers (not 32-bit, scaled, a
// printer, the block not wholly on the surface); draw with cairo then.
bool BlendSurfaceUnscaled(HDC dc, cairo_surface_t* source, int x, int y, int w, int h, int dx,
                          int dy);

// A DC on a printer page: a PDF surface of the given size in points, 300 dpi
// logical units (GetDeviceCaps answers 300 for LOGPIXELSX/Y).
HDC CreatePrinterDC(const char* pdfPath, double widthPoints, double heightPoints);
// An icon from a premultiplied ARGB32 surface (the icon takes a reference).
HICON IconFromSurface(cairo_surface_t* surface, POINT hotspot, bool cursor);
cairo_surface_t* IconSurface(HICON icon);

// The process-wide drawing layer the window core calls; install it with
// platform::window_core::SetWindowDrawing.
window_core::WindowDrawing& WindowDrawingForGdi();

// How many live objects of each kind the table holds, for leak tests.
size_t LiveObjectCount();
// The pixel bytes of the live bitmaps (4 a pixel; the stock ones left out).
size_t LiveBitmapBytes();

}  // namespace platform::gdi

#include "platform/gdi/GdiRect.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/gdi/GdiText.h"
