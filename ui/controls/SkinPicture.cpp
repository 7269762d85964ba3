/*
 * Loads skin pictures from resources or files and draws parts of them. The loaders return null
 * after logging a failure, and the drawing side accepts null by returning false. DrawStripFrame
 * draws one frame of a vertical strip through GDI clipping, while CPictureBitmap keeps a cairo
 * surface of the last picture to copy or stretch any part of it.
 */
#include "ui/controls/SkinPicture.h"

#include <cairo.h>

#include "foundation/ImageFiles.h"
#include "foundation/log/Logger.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/resources/Resources.h"

namespace ui {

SkinPicture LoadSkinPng(UINT id) {
  auto bytes = platform::FindResource("PNG", id);
  if (bytes.empty()) {
    GetLogger()->Warning("skin picture PNG %u is missing; drawn plain", id);
    return nullptr;
  }
  auto picture = std::make_shared<platform::Image>();
  if (!picture->Decode(bytes, platform::kImagePng)) {
    GetLogger()->Warning("skin picture PNG %u cannot be decoded (%s); drawn plain", id,
                         picture->GetLastError().c_str());
    return nullptr;
  }
  return picture;
}

SkinPicture LoadSkinImageFile(const char* path) {
  auto picture = std::make_shared<platform::Image>();
  // The image object is made before the path is tested, so the warning can ask it for an error
  // text even when the path is null.
  if (!path || !picture->Load(path, ImageTypeFromExtension(path))) {
    GetLogger()->Warning("skin picture file \"%s\" cannot be loaded (%s); drawn plain",
                         path ? path : "", picture->GetLastError().c_str());
    return nullptr;
  }
  return picture;
}

bool IsValidPicture(const SkinPicture& picture) {
  return picture && picture->IsValid() && picture->GetHeight() > 0;
}

bool DrawStripFrame(HDC dc,
                    const platform::Image& strip,
                    int frame,
                    int frameHeight,
                    int x,
                    int y) {
  if (!strip.IsValid() || frameHeight <= 0) return false;
  int saved = ::SaveDC(dc);
  ::IntersectClipRect(dc, x, y, x + static_cast<int>(strip.GetWidth()), y + frameHeight);
  // The whole strip is drawn shifted up and the clip lets one frame through. For frame 2 of height
  // 20 at y 5 the strip starts at -35, which puts its rows 40 to 59 at 5 to 24.
  bool drawn = platform::DrawImage(dc, strip, x, y - frame * frameHeight);
  ::RestoreDC(dc, saved);
  return drawn;
}

bool CPictureBitmap::Draw(HDC dc,
                          const SkinPicture& picture,
                          const RECT& source,
                          const RECT& dest) {
  if (!IsValidPicture(picture)) return false;
  // The surface is rebuilt only for a different picture object. Holding made_from_ keeps that
  // object alive, so a new picture cannot appear at the same address and be mistaken for it. A
  // failed conversion is remembered too and not retried until Reset.
  if (made_from_ != picture) {
    Reset();
    surface_ = platform::SurfaceFromImage(*picture);
    made_from_ = picture;
  }
  int width = dest.right - dest.left, height = dest.bottom - dest.top;
  int sourceWidth = source.right - source.left, sourceHeight = source.bottom - source.top;
  if (!surface_ || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return false;
  platform::gdi::DcTarget target = platform::gdi::PrepareDcForDrawing(dc);
  if (!target.cr) return false;
  cairo_t* cr = target.cr;
  cairo_save(cr);
  cairo_rectangle(cr, dest.left, dest.top, width, height);
  cairo_clip(cr);
  // Move first, then scale, so that the stretch starts at the corner of `dest`. A part 20 wide
  // drawn 50 wide is scaled by 2.5.
  cairo_translate(cr, dest.left, dest.top);
  bool scaled = width != sourceWidth || height != sourceHeight;
  if (scaled)
    cairo_scale(cr, static_cast<double>(width) / sourceWidth,
                static_cast<double>(height) / sourceHeight);
  // The part as a surface of its own, so that a stretched part repeats its own
  // border pixels and never blends in the columns or frames beside it.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(surface_, source.left, source.top,
                                                             sourceWidth, sourceHeight);
  cairo_set_source_surface(cr, part, 0, 0);
  // Filter and extend belong to the source pattern, so they are set after the source. At equal
  // size the nearest filter copies pixels unblended.
  cairo_pattern_set_filter(cairo_get_source(cr), scaled ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(part);
  return true;
}

// May be called repeatedly, as the surface pointer is cleared along with the picture.
void CPictureBitmap::Reset() {
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  made_from_.reset();
}

}  // namespace ui
