#include "ui/skin/PngStrip.h"

#include <cairo.h>

#include <algorithm>
#include <vector>

#include "foundation/log/Logger.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/gdi/PictureResource.h"
#include "platform/resources/Resources.h"

namespace ui {

bool CPngStrip::LoadResource(uint32_t id, int frames, const std::string& owner) {
  Clear();
  std::string what = "PNG " + std::to_string(id);
  platform::ScaledPicture picture;
  std::string error;
  if (!platform::LoadPictureResource("PNG", id, platform::DisplayScale(), &picture, &error)) {
    if (error == "missing") {
      GetLogger()->Warning("%s: skin picture %s is missing; painting plainly", owner.c_str(),
                           what.c_str());
    } else {
      GetLogger()->Warning("%s: skin picture %s cannot be read (%s); painting plainly",
                           owner.c_str(), what.c_str(), error.c_str());
    }
    return false;
  }
  return Cut(picture.image, frames, owner, what, picture.scale);
}

bool CPngStrip::SetPicture(const platform::Image& picture, int frames, const std::string& owner) {
  Clear();
  if (!picture.IsValid()) {
    GetLogger()->Warning("%s: no skin picture given; painting plainly", owner.c_str());
    return false;
  }
  return Cut(picture, frames, owner, "picture");
}

bool CPngStrip::SetPicture(const platform::ScaledPicture& picture,
                           int frames,
                           const std::string& owner) {
  Clear();
  if (!picture.IsValid()) {
    GetLogger()->Warning("%s: no skin picture given; painting plainly", owner.c_str());
    return false;
  }
  return Cut(picture.image, frames, owner, "picture", picture.scale);
}

bool CPngStrip::Cut(const platform::Image& picture,
                    int frames,
                    const std::string& owner,
                    const std::string& what,
                    int scale) {
  const uint32_t width = picture.GetWidth();
  const uint32_t height = picture.GetHeight();
  // A strip that does not divide has no frame size that is right: every
  // frame would be off by the rows left over.
  if (frames <= 0 || height < static_cast<uint32_t>(frames) ||
      height % static_cast<uint32_t>(frames * scale) != 0 || width % uint32_t(scale) != 0) {
    GetLogger()->Warning(
        "%s: skin %s (%ux%u) does not divide into %d frames of equal height; painting plainly",
        owner.c_str(), what.c_str(), width, height, frames);
    return false;
  }
  const uint32_t frameHeight = height / static_cast<uint32_t>(frames);
  // Each frame takes its own rows, which lie together in the picture; the
  // whole picture is never copied.
  const size_t frameBytes = size_t{frameHeight} * picture.RowBytes();
  frames_.resize(static_cast<size_t>(frames));
  surfaces_.clear();
  for (int k = 0; k < frames; ++k) {
    const uint8_t* first = picture.GetRow(static_cast<uint32_t>(k) * frameHeight);
    platform::Image& frame = frames_[static_cast<size_t>(k)];
    frame.Assign(width, frameHeight, picture.GetBpp(),
                 std::vector<uint8_t>(first, first + frameBytes), picture.GetPalette(),
                 picture.GetType());
    frame.SetSourceSize(width, frameHeight);
    cairo_surface_t* surface = platform::SurfaceFromImage(frame);
    if (!surface) {
      Clear();
      GetLogger()->Warning("%s: skin %s cannot be drawn; painting plainly", owner.c_str(),
                           what.c_str());
      return false;
    }
    surfaces_.emplace_back(surface, cairo_surface_destroy);
  }
  scale_ = scale;
  width_ = static_cast<int>(width) / scale;
  frame_height_ = static_cast<int>(frameHeight) / scale;
  return true;
}

void CPngStrip::Clear() {
  frames_.clear();
  surfaces_.clear();
  width_ = frame_height_ = 0;
  scale_ = 1;
}

void CPngStrip::Draw(HDC dc, int x, int y, int frame) const {
  if (frames_.empty()) return;
  if (scale_ == 1) {
    DrawPart(dc, frame, RECT{0, 0, width_, frame_height_},
             RECT{x, y, x + width_, y + frame_height_});
  } else {
    // Into its own size in the program's pixels: pixel for pixel on a
    // display of the picture's scale.
    platform::StretchImage(dc, frames_[static_cast<size_t>(std::clamp(frame, 0, FrameCount() - 1))],
                           RECT{x, y, x + width_, y + frame_height_});
  }
}

void CPngStrip::DrawPart(HDC dc, int frame, const RECT& source, const RECT& dest) const {
  if (frames_.empty()) return;
  const int width = dest.right - dest.left, height = dest.bottom - dest.top;
  const int sourceWidth = (source.right - source.left) * scale_,
            sourceHeight = (source.bottom - source.top) * scale_;
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  cairo_surface_t* picture =
      surfaces_[static_cast<size_t>(std::clamp(frame, 0, FrameCount() - 1))].get();
  const bool scaled = width != sourceWidth || height != sourceHeight;
  // A frame drawn as it is, the way a button's every repaint draws it.
  if (!scaled && platform::gdi::BlendSurfaceUnscaled(dc, picture, source.left, source.top, width,
                                                     height, dest.left, dest.top))
    return;
  platform::gdi::DcTarget target = platform::gdi::PrepareDcForDrawing(dc);
  if (!target.cr) return;
  cairo_t* cr = target.cr;
  cairo_save(cr);
  cairo_rectangle(cr, dest.left, dest.top, width, height);
  cairo_clip(cr);
  cairo_translate(cr, dest.left, dest.top);
  if (scaled)
    cairo_scale(cr, static_cast<double>(width) / sourceWidth,
                static_cast<double>(height) / sourceHeight);
  // The part as a surface of its own, so that a stretch pads with its own
  // border pixels; the whole frame pads with its own already.
  const bool whole = source.left == 0 && source.top == 0 && sourceWidth == width_ * scale_ &&
                     sourceHeight == frame_height_ * scale_;
  cairo_surface_t* part =
      whole ? cairo_surface_reference(picture)
            : cairo_surface_create_for_rectangle(picture, source.left * scale_, source.top * scale_,
                                                 sourceWidth, sourceHeight);
  cairo_set_source_surface(cr, part, 0, 0);
  const bool stretched = width * scale_ != sourceWidth || height * scale_ != sourceHeight;
  cairo_pattern_set_filter(cairo_get_source(cr),
                           stretched ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  // Unscaled, the clip is the part's own extent and nothing beyond it is
  // sampled: no padding, which spares pixman its slow general path.
  cairo_pattern_set_extend(cairo_get_source(cr), scaled ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(part);
}

}  // namespace ui
