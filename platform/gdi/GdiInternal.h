#pragma once
// The object table and DC state behind the GDI functions; only platform/gdi
// and platform/gdiplus include this.
#include <cairo.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace platform::gdi {

class ResolvedFont;

enum class Kind { kPen, kBrush, kFont, kBitmap, kRegion, kIcon, kPalette, kDc };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
  // DC states (current and saved) that hold the object; a deleted object
  // stays in the table until this drops to zero.
  int holders = 0;
  bool deletePending = false;
  uintptr_t handle = 0;
};

struct Pen : Object {
  Pen() : Object(Kind::kPen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct Brush : Object {
  Brush() : Object(Kind::kBrush) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
};

struct Font : Object {
  Font() : Object(Kind::kFont) {}
  LOGFONT logfont;
  std::shared_ptr<const ResolvedFont> resolved;
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::kBitmap) {}
  ~Bitmap() override;
  cairo_surface_t* surface = nullptr;
  int width = 0;
  int height = 0;
  int bpp = 32;
  // Display pixels per bitmap pixel: a compatible bitmap of a scaled
  // window's DC keeps that window's resolution (width and height stay the
  // program's pixels).
  int scale = 1;
  // DIB sections: the caller's bits (rows bottom-up when bottomUp).
  bool dib = false;
  bool bottomUp = false;
  uint8_t* bits = nullptr;
  std::unique_ptr<uint8_t[]> storage;
};

struct Region : Object {
  Region() : Object(Kind::kRegion) {}
  ~Region() override;
  cairo_region_t* pixels = nullptr;
};

struct Icon : Object {
  Icon() : Object(Kind::kIcon) {}
  ~Icon() override;
  cairo_surface_t* surface = nullptr;
  POINT hotspot;
  bool cursor = false;
};

struct Palette : Object {
  Palette() : Object(Kind::kPalette) {}
};

// What SaveDC keeps and RestoreDC puts back.
struct DcState {
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  std::shared_ptr<Bitmap> bitmap;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  int stretchMode = BLACKONWHITE;
  int polyFillMode = ALTERNATE;
  UINT textAlign = TA_TOP | TA_LEFT;
  POINT viewportOrg;
  POINT position;
  // Device coordinates; null means no clip region selected.
  cairo_region_t* clip = nullptr;
};

struct Dc : Object {
  enum class Type { kWindow, kMemory, kPrinter };
  Dc() : Object(Kind::kDc) {}
  ~Dc() override;
  Type type = Type::kMemory;
  HWND hwnd = nullptr;
  std::thread::id thread;
  cairo_surface_t* target = nullptr;
  cairo_t* cr = nullptr;
  // Where device (0,0) lies on the target, and what the window may touch
  // there (target pixels; null = the whole target).
  POINT origin;
  cairo_region_t* limit = nullptr;
  int dpi = 96;
  // A memory DC made for a scaled DC: the scale its compatible bitmaps get.
  int compatibleScale = 1;
  // A printer page's size in device pixels.
  SIZE page{0, 0};
  DcState state;
  std::vector<DcState> saved;
  bool clipDirty = true;
};

// The table. Handles count up from a base and are never reused.
std::mutex& TableMutex();
uintptr_t Insert(std::shared_ptr<Object> object);
std::shared_ptr<Object> Find(const void* handle);
template <class T>
std::shared_ptr<T> FindAs(const void* handle, Kind kind) {
  auto object = Find(handle);
  if (!object || object->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}
// Counts a DC state holding `object`; Release frees a deleted one once the
// last holder lets go.
void Hold(const std::shared_ptr<Object>& object);
void Release(const std::shared_ptr<Object>& object);
// Release for several under one lock; null entries are skipped.
void ReleaseAll(std::initializer_list<Object*> objects);
void Erase(uintptr_t handle);

std::shared_ptr<Dc> FindDc(HDC dc);
// A DIB section's bits may be bottom-up; other bitmaps are device bitmaps.
struct BitmapKind {
  bool dib = false;
  bool bottom_up = false;
  int scale = 1;  // device bitmaps only
};
// The device scale of an image surface (1 for the program's own pixels).
int SurfaceScale(cairo_surface_t* surface);
std::shared_ptr<Bitmap> NewBitmap(int width, int height, BitmapKind kind = {});
// A brush from a handle, a system colour index plus one, or null.
std::shared_ptr<Brush> ResolveBrush(HBRUSH brush);
std::shared_ptr<Font> DefaultGuiFont();
std::shared_ptr<Font> CurrentFont(Dc& dc);

// Makes the DC's cairo context ready: clip applied, matrix at the logical
// origin, aliased, operator OVER. Returns false for a DC that draws nothing.
bool Prepare(Dc& dc);
void SetSourceColor(cairo_t* cr, COLORREF color);
// The DC's current clip in target pixels (null = unlimited); owned by caller.
cairo_region_t* EffectiveClip(const Dc& dc);
// A DC on a target surface (takes a reference to it).
std::shared_ptr<Dc> NewDc(Dc::Type type, cairo_surface_t* target);
void RetargetDc(Dc& dc, cairo_surface_t* target);
void FillRectPixels(Dc& dc, const RECT& rect, COLORREF color);
int RegionComplexity(const cairo_region_t* region);
// Sets a point of the DC's state (viewport origin, current position),
// answering the previous one.
BOOL SwapPoint(HDC dc, POINT DcState::*field, POINT value, POINT* previous);
// Replaces the current path with the region's rectangles.
void AddRegionPath(cairo_t* cr, const cairo_region_t* pixels);
cairo_region_t* CopyRegion(const cairo_region_t* region);

}  // namespace platform::gdi
