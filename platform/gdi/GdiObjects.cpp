// The handle table, stock objects, pens, brushes, bitmaps and selection.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/gdi/FontWorld.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/imaging/Image.h"

namespace platform::gdi {
namespace {

// Keeps GDI objects in one table from handle to shared pointer and builds the create, select,
// inspect and delete calls on it. A new object gets its handle from Insert; later calls turn the
// handle back into a shared pointer through Find or FindAs. Selecting an object into a DC raises
// its holder count and lowers that of the one it replaces, so deleting a held object waits for the
// last Release. One non-recursive mutex guards the map and the counts, so Insert, Find and Erase
// must be called without it held. Bitmap pixels sit in plain memory that cairo draws on and the
// DIB functions copy. System colours and their brushes follow a palette that can be switched at
// run time.
struct Table {
  std::mutex mu;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
  // Even and far above the system colour brush indices (1..31), so a stock
  // handle never looks like COLOR_x + 1.
  uintptr_t next = 0x10000;
};

// Allocated once and never destroyed, so objects released while the process exits still find a
// live map and mutex.
Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

struct Stock {
  // Slots that TheStock does not fill stay null, and GetStockObject answers null for them.
  HGDIOBJ objects[DEFAULT_GUI_FONT + 1] = {};
  HBRUSH sysBrushes[COLOR_MENUBAR + 1] = {};
  // What a new memory DC has selected: one black pixel.
  HGDIOBJ defaultBitmap = nullptr;
  // What every new DC starts with, found once.
  std::shared_ptr<Pen> newDcPen;
  // These pointers spare NewDc a table lookup for each default object.
  std::shared_ptr<Brush> newDcBrush;
  std::shared_ptr<Font> newDcFont;
  std::shared_ptr<Bitmap> newDcBitmap;
};

// Marks the object as stock before Insert publishes it, so no thread can find it by handle and
// delete it as an ordinary object.
template <class T>
HGDIOBJ AddStock(std::shared_ptr<T> object) {
  object->stock = true;
  return reinterpret_cast<HGDIOBJ>(Insert(std::move(object)));
}

std::shared_ptr<Brush> MakeBrush(UINT style, COLORREF color) {
  auto brush = std::make_shared<Brush>();
  brush->style = style;
  brush->color = color;
  return brush;
}

std::shared_ptr<Pen> MakePen(int style, int width, COLORREF color) {
  auto pen = std::make_shared<Pen>();
  pen->style = style;
  // A width of zero or less becomes 1: CreatePen(PS_SOLID, 0, c) gives a one-pixel pen, as in
  // Win32.
  pen->width = width < 1 ? 1 : width;
  pen->color = color;
  return pen;
}

// Built on first use, under the lock C++ puts around a function's static. Nothing called while
// building may call TheStock again, since re-entering the initialisation is undefined; NewBitmap,
// Insert, FindAs and GetSysColor keep to that. The result is never freed.
const Stock& TheStock() {
  static const Stock* stock = [] {
    auto* s = new Stock;
    s->objects[WHITE_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(255, 255, 255)));
    s->objects[LTGRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(192, 192, 192)));
    s->objects[GRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(128, 128, 128)));
    s->objects[DKGRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(64, 64, 64)));
    s->objects[BLACK_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(0, 0, 0)));
    s->objects[NULL_BRUSH] = AddStock(MakeBrush(BS_NULL, 0));
    s->objects[WHITE_PEN] = AddStock(MakePen(PS_SOLID, 1, RGB(255, 255, 255)));
    s->objects[BLACK_PEN] = AddStock(MakePen(PS_SOLID, 1, RGB(0, 0, 0)));
    s->objects[NULL_PEN] = AddStock(MakePen(PS_NULL, 1, 0));
    LOGFONT gui;
    gui.lfHeight = -11;
    std::strcpy(gui.lfFaceName, "MS Shell Dlg");
    auto font = std::make_shared<Font>();
    font->logfont = gui;
    s->objects[DEFAULT_GUI_FONT] = AddStock(font);
    // The system font is a copy of the GUI font with another weight and face, so it shares the
    // height of -11; a negative lfHeight asks for a character height rather than a cell height.
    LOGFONT system = gui;
    system.lfWeight = FW_BOLD;
    std::strcpy(system.lfFaceName, "Tahoma");
    auto systemFont = std::make_shared<Font>();
    systemFont->logfont = system;
    s->objects[SYSTEM_FONT] = AddStock(systemFont);
    s->objects[DEFAULT_PALETTE] = AddStock(std::make_shared<Palette>());
    // Takes the colours of the palette current at this moment; UseSystemPalette rewrites them in
    // these same brushes later.
    for (int i = 0; i <= COLOR_MENUBAR; ++i)
      s->sysBrushes[i] = static_cast<HBRUSH>(AddStock(MakeBrush(BS_SOLID, GetSysColor(i))));
    // Calls NewBitmap and not CreateBitmap, which would come back into TheStock.
    s->defaultBitmap = AddStock(NewBitmap(1, 1));
    s->newDcPen = FindAs<Pen>(s->objects[BLACK_PEN], Kind::kPen);
    s->newDcBrush = FindAs<Brush>(s->objects[WHITE_BRUSH], Kind::kBrush);
    s->newDcFont = FindAs<Font>(s->objects[DEFAULT_GUI_FONT], Kind::kFont);
    s->newDcBitmap = FindAs<Bitmap>(s->defaultBitmap, Kind::kBitmap);
    return s;
  }();
  return *stock;
}

// Holds before it releases: when an object is selected over itself its count goes 1, 2, 1 and
// never touches zero on the way.
void ReplaceSelected(std::shared_ptr<Object> incoming, std::shared_ptr<Object> outgoing) {
  Hold(incoming);
  Release(outgoing);
}

}  // namespace

// For callers that need several steps under one lock. Find, Hold, Release and Erase take the same
// mutex, so calling them while holding it deadlocks.
std::mutex& TableMutex() {
  return TheTable().mu;
}

uintptr_t Insert(std::shared_ptr<Object> object) {
  Table& t = TheTable();
  std::lock_guard lock(t.mu);
  uintptr_t handle = t.next;
  t.next += 4;
  // The object learns its handle before it enters the map, so whoever finds it can rely on the
  // field. Handles run 0x10000, 0x10004, 0x10008 and so on.
  object->handle = handle;
  t.objects.emplace(handle, std::move(object));
  return handle;
}

// Answers a shared pointer, so the object outlives an Erase on another thread for as long as the
// caller keeps it. An unknown handle gives null and leaves the last error alone; callers such as
// FindDc set it.
std::shared_ptr<Object> Find(const void* handle) {
  Table& t = TheTable();
  std::lock_guard lock(t.mu);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

void Erase(uintptr_t handle) {
  // Locals are destroyed in reverse order, so the lock goes first and the object after it. A
  // destructor that needs the table lock would deadlock the other way round.
  std::shared_ptr<Object> doomed;  // destroyed outside the lock
  Table& t = TheTable();
  std::lock_guard lock(t.mu);
  auto it = t.objects.find(handle);
  if (it == t.objects.end()) return;
  doomed = std::move(it->second);
  t.objects.erase(it);
}

// Pairs with one Release or one entry in ReleaseAll. A null object is ignored, so an empty slot in
// a DC state needs no check by the caller.
void Hold(const std::shared_ptr<Object>& object) {
  if (!object) return;
  std::lock_guard lock(TheTable().mu);
  ++object->holders;
}

void Release(const std::shared_ptr<Object>& object) {
  if (!object) return;
  bool erase = false;
  {
    std::lock_guard lock(TheTable().mu);
    // Reaching zero alone frees nothing: an object still wanted by the program stays in the table
    // until DeleteObject is called on it.
    erase = --object->holders == 0 && object->deletePending;
  }
  // Runs after the block above has dropped the lock, because Erase takes it again.
  if (erase) Erase(object->handle);
}

// Takes raw pointers, so the caller must keep the objects alive during the call. An object listed
// twice loses two holders, which suits two DC states that both hold it.
void ReleaseAll(std::initializer_list<Object*> objects) {
  std::vector<uintptr_t> doomed;
  {
    std::lock_guard lock(TheTable().mu);
    for (Object* object : objects)
      if (object && --object->holders == 0 && object->deletePending)
        doomed.push_back(object->handle);
  }
  for (uintptr_t handle : doomed)
    Erase(handle);
}

// The stock is built before the lock is taken, since building it goes through Insert. Its objects
// are left out of the count, so a program that has deleted all it made reads 0.
size_t LiveObjectCount() {
  TheStock();
  Table& t = TheTable();
  std::lock_guard lock(t.mu);
  size_t count = 0;
  for (auto& [handle, object] : t.objects)
    if (!object->stock) ++count;
  return count;
}

size_t LiveBitmapBytes() {
  TheStock();
  Table& t = TheTable();
  std::lock_guard lock(t.mu);
  size_t bytes = 0;
  for (auto& [handle, object] : t.objects) {
    if (object->stock || object->kind != Kind::kBitmap) continue;
    const auto& bitmap = static_cast<const Bitmap&>(*object);
    // Counts four bytes for each of the program's pixels, so a 100 by 50 bitmap adds 20000
    // whatever its scale.
    bytes += size_t(bitmap.width) * size_t(bitmap.height) * 4;
  }
  return bytes;
}

// The destructor body runs before the members go, so this reference to the surface is dropped
// before the storage it points into is freed.
Bitmap::~Bitmap() {
  if (surface) cairo_surface_destroy(surface);
}

Region::~Region() {
  if (pixels) cairo_region_destroy(pixels);
}

Icon::~Icon() {
  if (surface) cairo_surface_destroy(surface);
}

// Reads the horizontal scale only and drops any fraction: 1.5 gives 1, as does a null surface.
int SurfaceScale(cairo_surface_t* surface) {
  double x = 1, y = 1;
  if (surface) cairo_surface_get_device_scale(surface, &x, &y);
  return std::max(1, int(x));
}

// Makes a bitmap that is not yet in the table; the caller passes it to Insert. On failure it sets
// the last error and answers null, and the half-made Bitmap cleans up after itself.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, BitmapKind kind) {
  const bool bottomUp = kind.bottom_up;
  // DIBs stay at scale 1 because the program addresses their bits directly, one value per pixel.
  // Others are held to 1 or 2, so a request for 3 gives 2.
  const int scale = kind.dib ? 1 : std::clamp(kind.scale, 1, 2);
  // The products are formed in 64 bits and checked here, before the int arithmetic below repeats
  // them.
  if (width <= 0 || height <= 0 ||
      !ImageSizeAllowed(uint64_t(width) * scale, uint64_t(height) * scale)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->scale = scale;
  bitmap->dib = kind.dib;
  bitmap->bottomUp = bottomUp;
  const int pixelsWide = width * scale, pixelsHigh = height * scale;
  const int stride = pixelsWide * 4;
  // Written once below: zero for a DIB, opaque black for a compatible bitmap.
  bitmap->storage.reset(new (std::nothrow) uint8_t[size_t(stride) * pixelsHigh]);
  if (!bitmap->storage) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bitmap->bits = bitmap->storage.get();
  // cairo takes a negative stride, so a bottom-up DIB is drawn in place.
  uint8_t* top = bottomUp ? bitmap->bits + size_t(stride) * (height - 1) : bitmap->bits;
  bitmap->surface = cairo_image_surface_create_for_data(top, CAIRO_FORMAT_ARGB32, pixelsWide,
                                                        pixelsHigh, bottomUp ? -stride : stride);
  // cairo reports failure through a surface in an error state, never through a null pointer, so
  // the status has to be asked.
  if (cairo_surface_status(bitmap->surface) != CAIRO_STATUS_SUCCESS) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // With the device scale set, drawing code goes on using the program's pixels: a 100 by 50 bitmap
  // at scale 2 has 200 by 100 pixels behind it.
  if (scale != 1) cairo_surface_set_device_scale(bitmap->surface, scale, scale);
  uint32_t* p = reinterpret_cast<uint32_t*>(bitmap->bits);
  std::fill(p, p + size_t(pixelsWide) * pixelsHigh, kind.dib ? 0u : 0xFF000000u);
  return bitmap;
}

// Win32 lets a system colour index plus one stand for a brush: with COLOR_WINDOW as 5, the value 6
// picks sysBrushes[5]. The plus one keeps index 0 apart from a null handle, which finds nothing
// here.
std::shared_ptr<Brush> ResolveBrush(HBRUSH handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value >= 1 && value <= uintptr_t(COLOR_MENUBAR) + 1)
    return FindAs<Brush>(TheStock().sysBrushes[value - 1], Kind::kBrush);
  return FindAs<Brush>(handle, Kind::kBrush);
}

std::shared_ptr<Font> DefaultGuiFont() {
  return FindAs<Font>(TheStock().objects[DEFAULT_GUI_FONT], Kind::kFont);
}

std::shared_ptr<Dc> FindDc(HDC dc) {
  auto found = FindAs<Dc>(dc, Kind::kDc);
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

// The DC is not in the table yet; a caller that wants a handle must Insert it. It remembers the
// creating thread.
std::shared_ptr<Dc> NewDc(Dc::Type type, cairo_surface_t* target) {
  const Stock& stock = TheStock();
  auto dc = std::make_shared<Dc>();
  dc->type = type;
  dc->thread = std::this_thread::get_id();
  dc->state.pen = stock.newDcPen;
  dc->state.brush = stock.newDcBrush;
  dc->state.font = stock.newDcFont;
  // A memory DC ignores the `target` argument and draws on the shared one-pixel stock bitmap until
  // the program selects its own.
  if (type == Dc::Type::kMemory) {
    dc->state.bitmap = stock.newDcBitmap;
    target = dc->state.bitmap->surface;
  }
  {
    // One lock for all the counts instead of one per Hold. Each count must be given back when the
    // DC lets go of the object.
    std::lock_guard lock(TheTable().mu);
    ++dc->state.pen->holders;
    ++dc->state.brush->holders;
    ++dc->state.font->holders;
    if (dc->state.bitmap) ++dc->state.bitmap->holders;
  }
  RetargetDc(*dc, target);
  return dc;
}

// The new target is referenced only after the old one is dropped, so passing the DC's present
// surface again requires another owner, such as the selected Bitmap.
void RetargetDc(Dc& dc, cairo_surface_t* target) {
  if (dc.cr) cairo_destroy(dc.cr);
  if (dc.target) cairo_surface_destroy(dc.target);
  dc.target = cairo_surface_reference(target);
  // Made by the first drawing that needs it: a memory DC that only takes
  // part in copies never needs one.
  dc.cr = nullptr;
  // The clip belonged to the context just destroyed, so it has to be applied again to the next
  // one.
  dc.clipDirty = true;
}

// The surface is borrowed: the caller must not destroy it, and must take its own reference to keep
// it beyond the bitmap's life.
cairo_surface_t* BitmapSurface(HBITMAP handle) {
  auto bitmap = FindAs<Bitmap>(handle, Kind::kBitmap);
  return bitmap ? bitmap->surface : nullptr;
}

// Takes its own reference, so the caller still owns and destroys the one it passed. A null or
// failed surface gives a null icon.
HICON IconFromSurface(cairo_surface_t* surface, POINT hotspot, bool cursor) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  auto icon = std::make_shared<Icon>();
  icon->surface = cairo_surface_reference(surface);
  icon->hotspot = hotspot;
  icon->cursor = cursor;
  return reinterpret_cast<HICON>(Insert(icon));
}

cairo_surface_t* IconSurface(HICON handle) {
  auto icon = FindAs<Icon>(handle, Kind::kIcon);
  return icon ? icon->surface : nullptr;
}

}  // namespace platform::gdi

using namespace platform::gdi;

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
  return TheStock().objects[index];
}

// Takes the plain colour index, unlike ResolveBrush, whose values are one higher.
HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index > COLOR_MENUBAR) return nullptr;
  return TheStock().sysBrushes[index];
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_NULL && style != PS_DOT && style != PS_DASH &&
      style != PS_INSIDEFRAME) {
    platform::LogWarning("gdi", "pen style %d drawn solid", style);
    style = PS_SOLID;
  }
  // Inside-frame pens are drawn as solid ones, without the warning that unknown styles get.
  if (style == PS_INSIDEFRAME) style = PS_SOLID;
  // Builds the stock first, so its objects take their handles before this pen even if this is the
  // program's first GDI call.
  TheStock();
  return reinterpret_cast<HPEN>(Insert(MakePen(style, width, color & 0xFFFFFF)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  TheStock();
  // The mask keeps the three colour bytes and drops the top one, which Win32 uses for palette
  // flags: 0x02FF8040 becomes 0xFF8040.
  return reinterpret_cast<HBRUSH>(Insert(MakeBrush(BS_SOLID, color & 0xFFFFFF)));
}

UINT GetObjectType(HGDIOBJ handle) {
  auto object = Find(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (object->kind) {
    case Kind::kPen:
      return OBJ_PEN;
    case Kind::kBrush:
      return OBJ_BRUSH;
    case Kind::kFont:
      return OBJ_FONT;
    case Kind::kBitmap:
      return OBJ_BITMAP;
    case Kind::kRegion:
      return OBJ_REGION;
    case Kind::kPalette:
      return OBJ_PAL;
    // Icons are not GDI objects to Win32 programs, so the answer is 0, here without an error set.
    case Kind::kIcon:
      return 0;
    case Kind::kDc:
      return static_cast<Dc&>(*object).type == Dc::Type::kMemory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

int GetObject(HGDIOBJ handle, int size, void* buffer) {
  auto object = Find(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // With no buffer it answers the size needed; with one too small it copies nothing and answers 0.
  // So a program can ask for the size first and then call again.
  auto answer = [&](const void* value, int valueSize) {
    if (!buffer) return valueSize;
    if (size < valueSize) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, value, size_t(valueSize));
    return valueSize;
  };
  switch (object->kind) {
    case Kind::kFont:
      return answer(&static_cast<Font&>(*object).logfont, int(sizeof(LOGFONT)));
    case Kind::kBitmap: {
      auto& b = static_cast<Bitmap&>(*object);
      BITMAP info;
      info.bmWidth = b.width;
      info.bmHeight = b.height;
      // Describes the bitmap in the program's pixels: a 100-wide bitmap reports 400 bytes per row
      // even when its surface holds twice as many pixels across.
      info.bmWidthBytes = b.width * 4;
      info.bmBitsPixel = 32;
      // Only a DIB section exposes its memory; a null bmBits is how a program tells the two kinds
      // apart.
      info.bmBits = b.dib ? b.bits : nullptr;
      return answer(&info, int(sizeof(BITMAP)));
    }
    case Kind::kPen: {
      auto& p = static_cast<Pen&>(*object);
      LOGPEN info;
      info.lopnStyle = UINT(p.style);
      info.lopnWidth.x = p.width;
      info.lopnColor = p.color;
      return answer(&info, int(sizeof(LOGPEN)));
    }
    case Kind::kBrush: {
      auto& b = static_cast<Brush&>(*object);
      LOGBRUSH info;
      info.lbStyle = b.style;
      info.lbColor = b.color;
      return answer(&info, int(sizeof(LOGBRUSH)));
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ objectHandle) {
  auto dc = FindDc(handle);
  auto object = Find(objectHandle);
  // An object waiting for its last holder still has a table entry, but it may not gain new
  // holders.
  if (!dc || !object || object->deletePending) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DcState& s = dc->state;
  auto swap = [&](auto& slot, auto incoming) -> HGDIOBJ {
    // This copy keeps the old object alive, so its handle can still be read after ReplaceSelected
    // may have erased it from the table.
    auto previous = slot;
    slot = incoming;
    ReplaceSelected(incoming, previous);
    return reinterpret_cast<HGDIOBJ>(previous ? previous->handle : 0);
  };
  switch (object->kind) {
    case Kind::kPen:
      return swap(s.pen, std::static_pointer_cast<Pen>(object));
    case Kind::kBrush:
      return swap(s.brush, std::static_pointer_cast<Brush>(object));
    case Kind::kFont:
      return swap(s.font, std::static_pointer_cast<Font>(object));
    case Kind::kBitmap: {
      // Window and printer DCs have a fixed target; leaving the switch here ends in the invalid
      // parameter error below.
      if (dc->type != Dc::Type::kMemory) break;
      auto bitmap = std::static_pointer_cast<Bitmap>(object);
      // A bitmap may be selected into one memory DC at a time.
      if (bitmap->holders > 0 && bitmap != s.bitmap && !bitmap->stock) {
        SetLastError(ERROR_BUSY);
        return nullptr;
      }
      HGDIOBJ previous = swap(s.bitmap, bitmap);
      // The DC must draw on the new bitmap's surface from now on, so its old context goes.
      RetargetDc(*dc, bitmap->surface);
      return previous;
    }
    case Kind::kRegion: {
      // Selecting a region selects a copy of it as the clip region.
      return reinterpret_cast<HGDIOBJ>(
          uintptr_t(SelectClipRgn(handle, static_cast<HRGN>(objectHandle))));
    }
    case Kind::kPalette:
      return objectHandle;
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
  auto dc = FindDc(handle);
  if (!dc) return nullptr;
  const DcState& s = dc->state;
  uintptr_t result = 0;
  switch (type) {
    case OBJ_PEN:
      result = s.pen ? s.pen->handle : 0;
      break;
    case OBJ_BRUSH:
      result = s.brush ? s.brush->handle : 0;
      break;
    case OBJ_FONT:
      result = s.font ? s.font->handle : 0;
      break;
    case OBJ_BITMAP:
      result = s.bitmap ? s.bitmap->handle : 0;
      break;
    case OBJ_PAL:
      return GetStockObject(DEFAULT_PALETTE);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  return reinterpret_cast<HGDIOBJ>(result);
}

// Deleting a pen selected into a DC marks it and answers TRUE; when another pen replaces it, the
// count falls to 0 and Release erases it. DCs are refused here.
BOOL DeleteObject(HGDIOBJ handle) {
  auto object = Find(handle);
  if (!object || object->kind == Kind::kDc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects are shared by the whole program, so deleting one succeeds and does nothing.
  if (object->stock) return TRUE;
  {
    std::lock_guard lock(TableMutex());
    // A second delete of an object that is still held fails, as though the handle were already
    // gone.
    if (object->deletePending) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (object->holders > 0) {
      object->deletePending = true;
      return TRUE;
    }
  }
  // Outside the block above, since Erase takes the table lock itself.
  Erase(object->handle);
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  std::shared_ptr<Dc> source = dc ? FindDc(dc) : nullptr;
  // A null DC is accepted and gives scale 1; a handle that is not a DC fails, with the error set
  // by FindDc.
  if (dc && !source) return nullptr;
  TheStock();
  // Drawn off screen, then copied to the window: at the window's resolution,
  // so text and art stay as crisp as drawn there directly.
  BitmapKind kind;
  if (source && source->type != Dc::Type::kPrinter)
    kind.scale = std::max(source->compatibleScale, SurfaceScale(source->target));
  auto bitmap = NewBitmap(width, height, kind);
  return bitmap ? reinterpret_cast<HBITMAP>(Insert(bitmap)) : nullptr;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1 || bitsPerPixel != 32) {
    platform::LogWarning("gdi", "CreateBitmap with %u bpp is not supported", bitsPerPixel);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  TheStock();
  auto bitmap = NewBitmap(width, height);
  if (!bitmap) return nullptr;
  if (bits) {
    // The caller's rows are read top-down with no padding. That matches the storage, because
    // NewBitmap defaults to scale 1 and width * 4 bytes per row.
    std::memcpy(bitmap->bits, bits, size_t(width) * 4 * height);
    // cairo has to be told that pixels changed behind its back, or it may use what it cached
    // earlier.
    cairo_surface_mark_dirty(bitmap->surface);
  }
  return reinterpret_cast<HBITMAP>(Insert(bitmap));
}

HBITMAP CreateDIBSection(HDC dc,
                         const BITMAPINFO* info,
                         UINT usage,
                         void** bits,
                         void* section,
                         DWORD) {
  // Cleared before the checks, so a failed call never leaves the caller a stale pointer.
  if (bits) *bits = nullptr;
  if ((dc && !FindDc(dc)) || !info || usage != DIB_RGB_COLORS || section ||
      info->bmiHeader.biBitCount != 32 || info->bmiHeader.biCompression != BI_RGB ||
      info->bmiHeader.biHeight == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG height = info->bmiHeader.biHeight;
  const bool bottomUp = height > 0;
  TheStock();
  // A height of -480 means 480 rows stored top-down. INT32_MIN has no positive counterpart in 32
  // bits, so it becomes 0 rows, which NewBitmap refuses.
  const int rows = bottomUp ? height : (height == INT32_MIN ? 0 : -height);
  auto bitmap = NewBitmap(info->bmiHeader.biWidth, rows, {.dib = true, .bottom_up = bottomUp});
  if (!bitmap) return nullptr;
  // Points at the first row in memory, which is the bottom row of a bottom-up DIB. The bitmap owns
  // the memory, so the pointer ends with it.
  if (bits) *bits = bitmap->bits;
  return reinterpret_cast<HBITMAP>(Insert(bitmap));
}

namespace {

// Rows of a DIB transfer: `bits` holds `lines` rows of the caller's format
// starting at scan line `start` (scan lines count from the bottom for a
// positive height, as Win32's do).
struct DibTransfer {
  std::shared_ptr<Bitmap> bitmap;
  int bpp = 0;
  size_t rowBytes = 0;
  bool bottomUp = true;
  UINT start = 0;
  UINT lines = 0;

  // The bitmap row a transfer row maps to.
  int BitmapRow(UINT i) const {
    const int scan = int(start + i);
    return bottomUp ? bitmap->height - 1 - scan : scan;
  }
};

// Shared checks for GetDIBits and SetDIBits. The header must give the bitmap's exact width and its
// height with either sign; nothing is stretched or cropped.
bool SetUpTransfer(HBITMAP handle, UINT start, UINT lines, const BITMAPINFO* info, DibTransfer* t) {
  t->bitmap = FindAs<Bitmap>(handle, Kind::kBitmap);
  if (!t->bitmap || !info) {
    SetLastError(t->bitmap ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return false;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB ||
      h.biWidth != t->bitmap->width ||
      (h.biHeight != t->bitmap->height && h.biHeight != -t->bitmap->height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  t->bpp = h.biBitCount;
  // DIB rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, rounded up to
  // 16.
  t->rowBytes = (size_t(h.biWidth) * (t->bpp / 8) + 3) & ~size_t(3);
  t->bottomUp = h.biHeight > 0;
  t->start = start;
  // Starting past the end is no error: `lines` stays 0 and the caller answers 0 rows. It also
  // keeps the subtraction below from wrapping; height 10, start 8 and 5 lines leaves 2.
  if (start >= UINT(t->bitmap->height)) return true;
  t->lines = std::min<UINT>(lines, UINT(t->bitmap->height) - start);
  return true;
}

// Takes `y` in the program's pixels: row 3 at scale 2 is display row 6. The offset is signed
// because a bottom-up DIB has a negative stride and its data pointer at the top row.
uint32_t* SurfaceRow(Bitmap& b, int y) {
  uint8_t* data = cairo_image_surface_get_data(b.surface);
  return reinterpret_cast<uint32_t*>(data + ptrdiff_t(y) * b.scale *
                                                cairo_image_surface_get_stride(b.surface));
}

}  // namespace

int GetDIBits(HDC dc,
              HBITMAP handle,
              UINT start,
              UINT lines,
              void* bits,
              BITMAPINFO* info,
              UINT usage) {
  if ((dc && !FindDc(dc)) || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Without a buffer the call only fills in the header, so the program can size its buffer and
  // call again.
  if (!bits) {
    auto bitmap = FindAs<Bitmap>(handle, Kind::kBitmap);
    if (!bitmap || !info) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biWidth = bitmap->width;
    h.biHeight = bitmap->height;
    h.biPlanes = 1;
    // A request for 24 bits is kept; any other depth is answered as 32.
    if (h.biBitCount != 24) h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(((size_t(h.biWidth) * (h.biBitCount / 8) + 3) & ~size_t(3)) * h.biHeight);
    return bitmap->height;
  }
  DibTransfer t;
  if (!SetUpTransfer(handle, start, lines, info, &t)) return 0;
  // Makes cairo finish pending drawing before the memory is read.
  cairo_surface_flush(t.bitmap->surface);
  auto* out = static_cast<uint8_t*>(bits);
  for (UINT i = 0; i < t.lines; ++i) {
    const uint32_t* row = SurfaceRow(*t.bitmap, t.BitmapRow(i));
    uint8_t* dst = out + i * t.rowBytes;
    for (int x = 0; x < t.bitmap->width; ++x) {
      // A scaled bitmap answers in the program's pixels: each one's first
      // display pixel.
      const uint32_t p = row[x * t.bitmap->scale];
      if (t.bpp == 32) {
        std::memcpy(dst + x * 4, &p, 4);
      } else {
        // DIB pixels are stored blue, green, red: 0xFF102030 is written as the bytes 30, 20, 10 in
        // hex, and the alpha is dropped.
        dst[x * 3] = BYTE(p);
        dst[x * 3 + 1] = BYTE(p >> 8);
        dst[x * 3 + 2] = BYTE(p >> 16);
      }
    }
  }
  return int(t.lines);
}

int SetDIBits(HDC dc,
              HBITMAP handle,
              UINT start,
              UINT lines,
              const void* bits,
              const BITMAPINFO* info,
              UINT usage) {
  if ((dc && !FindDc(dc)) || usage != DIB_RGB_COLORS || !bits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DibTransfer t;
  if (!SetUpTransfer(handle, start, lines, info, &t)) return 0;
  cairo_surface_flush(t.bitmap->surface);
  const auto* in = static_cast<const uint8_t*>(bits);
  for (UINT i = 0; i < t.lines; ++i) {
    uint32_t* row = SurfaceRow(*t.bitmap, t.BitmapRow(i));
    const uint8_t* src = in + i * t.rowBytes;
    const int scale = t.bitmap->scale;
    // In pixels, since `row` is a uint32_t pointer, and signed, so stepping down a row also works
    // with a negative stride.
    const int stridePixels = cairo_image_surface_get_stride(t.bitmap->surface) / 4;
    for (int x = 0; x < t.bitmap->width; ++x) {
      uint32_t p;
      if (t.bpp == 32)
        std::memcpy(&p, src + x * 4, 4);
      else
        p = 0xFF000000u | uint32_t(src[x * 3]) | uint32_t(src[x * 3 + 1]) << 8 |
            uint32_t(src[x * 3 + 2]) << 16;
      // Fills the whole block of display pixels behind one program pixel: at scale 2, x = 3 writes
      // columns 6 and 7 on two display rows. GetDIBits reads back the first of them.
      for (int dy = 0; dy < scale; ++dy)
        std::fill_n(row + dy * stridePixels + x * scale, scale, p);
    }
  }
  // The pixels were written without cairo, so anything it cached of the surface is now out of
  // date.
  cairo_surface_mark_dirty(t.bitmap->surface);
  return int(t.lines);
}

// No dimensions are stored with a bitmap, so a valid one answers 0 by 0, which is Win32's answer
// when none were set.
BOOL GetBitmapDimensionEx(HBITMAP handle, SIZE* size) {
  auto bitmap = FindAs<Bitmap>(handle, Kind::kBitmap);
  if (!bitmap || !size) return FALSE;
  *size = SIZE{};
  return TRUE;
}

// Nothing is selected; the default palette is answered as the previous one, so code that puts it
// back afterwards works.
HPALETTE SelectPalette(HDC, HPALETTE, BOOL) {
  return static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
}
// Zero means that no palette entries were remapped, so callers have no reason to repaint.
UINT RealizePalette(HDC) {
  return 0;
}
// Null is Win32's answer for a window without a theme, on which programs fall back to classic
// drawing.
HTHEME OpenThemeData(HWND, const wchar_t*) {
  return nullptr;
}

namespace {

using SysColors = std::array<COLORREF, COLOR_MENUBAR + 1>;

// The classic light scheme, which the older pixel tests were written against.
constexpr SysColors kLightColors = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128),
    RGB(212, 208, 200), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),
    RGB(255, 255, 225), RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240),
    RGB(192, 192, 192), RGB(10, 36, 106),   RGB(212, 208, 200)};

// The skin's own: its body grey as the face, darker wells for edits and
// lists, light text, and the program's one accent for selection and focus.
constexpr COLORREF kSkinBody = RGB(0x4E, 0x4E, 0x4E);
constexpr COLORREF kSkinWell = RGB(0x33, 0x33, 0x33);
constexpr COLORREF kSkinText = RGB(0xE8, 0xE8, 0xE8);
constexpr COLORREF kSkinDim = RGB(0x8C, 0x8C, 0x8C);
constexpr COLORREF kSkinLine = RGB(0x6A, 0x6A, 0x6A);
constexpr COLORREF kSkinAccent = RGB(0x4F, 0x7F, 0xAE);
constexpr COLORREF kSkinCaption = RGB(0x3A, 0x3A, 0x3A);

SysColors SkinColors() {
  // Starts all zero, so a colour index without a line below would come out black.
  SysColors c{};
  c[COLOR_SCROLLBAR] = RGB(0x3E, 0x3E, 0x3E);
  c[COLOR_BACKGROUND] = RGB(0x2A, 0x2A, 0x2A);
  c[COLOR_ACTIVECAPTION] = kSkinCaption;
  c[COLOR_INACTIVECAPTION] = RGB(0x46, 0x46, 0x46);
  c[COLOR_MENU] = kSkinBody;
  c[COLOR_WINDOW] = kSkinWell;
  c[COLOR_WINDOWFRAME] = kSkinLine;
  c[COLOR_MENUTEXT] = kSkinText;
  c[COLOR_WINDOWTEXT] = kSkinText;
  c[COLOR_CAPTIONTEXT] = kSkinText;
  c[COLOR_ACTIVEBORDER] = kSkinBody;
  c[COLOR_INACTIVEBORDER] = kSkinBody;
  c[COLOR_APPWORKSPACE] = RGB(0x2A, 0x2A, 0x2A);
  c[COLOR_HIGHLIGHT] = kSkinAccent;
  c[COLOR_HIGHLIGHTTEXT] = RGB(0xFF, 0xFF, 0xFF);
  c[COLOR_BTNFACE] = kSkinBody;
  // Lines on a dark face read lighter than it.
  c[COLOR_BTNSHADOW] = RGB(0x72, 0x72, 0x72);
  c[COLOR_GRAYTEXT] = kSkinDim;
  c[COLOR_BTNTEXT] = kSkinText;
  c[COLOR_INACTIVECAPTIONTEXT] = RGB(0xA0, 0xA0, 0xA0);
  c[COLOR_BTNHIGHLIGHT] = RGB(0x80, 0x80, 0x80);
  c[COLOR_3DDKSHADOW] = RGB(0x24, 0x24, 0x24);
  c[COLOR_3DLIGHT] = RGB(0x5C, 0x5C, 0x5C);
  c[COLOR_INFOTEXT] = kSkinText;
  c[COLOR_INFOBK] = RGB(0x2C, 0x2C, 0x2C);
  c[25] = kSkinLine;
  c[COLOR_HOTLIGHT] = RGB(0x8C, 0xB8, 0xE4);
  c[COLOR_GRADIENTACTIVECAPTION] = kSkinCaption;
  c[COLOR_GRADIENTINACTIVECAPTION] = RGB(0x46, 0x46, 0x46);
  c[COLOR_MENUHILIGHT] = kSkinAccent;
  c[COLOR_MENUBAR] = kSkinBody;
  return c;
}

const SysColors& ColorsOf(platform::SystemPalette palette) {
  // Built once; callers can keep the reference, since neither table changes afterwards.
  static const SysColors skin = SkinColors();
  return palette == platform::SystemPalette::kLight ? kLightColors : skin;
}

std::atomic<int>& CurrentPaletteSlot() {
  // The environment is read once, on first use; later changes go through UseSystemPalette. It is
  // atomic so that other threads can read it during a switch.
  static std::atomic<int> slot{
      [] { return static_cast<int>(platform::PaletteFromName(getenv("QV_PALETTE"))); }()};
  return slot;
}

}  // namespace

namespace platform {

SystemPalette PaletteFromName(const char* name) {
  // An unset or empty name means skin without a warning. The comparison is exact, so "Light" is
  // reported as unknown and gives skin as well.
  if (!name || !*name || std::strcmp(name, "skin") == 0) return SystemPalette::kSkin;
  if (std::strcmp(name, "light") == 0) return SystemPalette::kLight;
  platform::LogWarning("gdi", "QV_PALETTE=%s is not skin or light; the skin palette is used", name);
  return SystemPalette::kSkin;
}

SystemPalette CurrentSystemPalette() {
  return static_cast<SystemPalette>(CurrentPaletteSlot().load());
}

void UseSystemPalette(SystemPalette palette) {
  // Stored before TheStock is touched: if the stock is first built by the loop below, its brushes
  // already get the new colours.
  CurrentPaletteSlot().store(static_cast<int>(palette));
  const SysColors& colors = ColorsOf(palette);
  for (int i = 0; i <= COLOR_MENUBAR; ++i) {
    // Recolours the existing brushes in place, so handles the program holds and DCs that have them
    // selected stay valid and paint in the new colour.
    if (auto brush = FindAs<Brush>(TheStock().sysBrushes[i], Kind::kBrush))
      brush->color = colors[i];
  }
}

}  // namespace platform

DWORD GetSysColor(int index) {
  // An index out of range answers 0, which cannot be told from black.
  if (index < 0 || index > COLOR_MENUBAR) return 0;
  return ColorsOf(platform::CurrentSystemPalette())[index];
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // Two 32-bit factors cannot overflow a 64-bit product, so only the final result needs a range
  // check.
  const int64_t product = int64_t(number) * numerator;
  const int64_t divisor = denominator;
  // Rounds half away from zero, as Win32's does.
  const int64_t magnitude = (std::llabs(product) + std::llabs(divisor) / 2) / std::llabs(divisor);
  const int64_t result = ((product < 0) != (divisor < 0)) ? -magnitude : magnitude;
  // -1 reports both overflow and division by zero, and can also be a true result, so a caller
  // cannot tell them apart by the value alone.
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return int(result);
}
