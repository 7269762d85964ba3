#pragma once
// Skin pictures: PNG resources of type "PNG" by numeric id (or files), held
// as shared imaging-kit pictures and drawn at their own size with their
// alpha. A picture that is missing or cannot be decoded is reported with one
// log line and comes back empty, so callers fall back to plain painting.
#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/imaging/Image.h"

namespace ui {

using SkinPicture = std::shared_ptr<platform::Image>;

// The decoded PNG resource `id`, or null (logged) when it is missing or
// malformed.
SkinPicture LoadSkinPng(UINT id);
// The picture file at `path`, in the format its extension names (the content
// decides when the extension is unknown); null (logged) on failure.
SkinPicture LoadSkinImageFile(const char* path);
// True for a picture with a width and a height.
bool IsValidPicture(const SkinPicture& picture);

// Draws `frame` of a strip whose frames are `frameHeight` pixels high
// (stacked vertically) with its top-left corner at (x, y); nothing is drawn
// outside that band.
bool DrawStripFrame(HDC dc, const platform::Image& strip, int frame, int frameHeight, int x, int y);

// A picture kept as a premultiplied surface, made at the first draw, so that
// parts of it are drawn with their alpha without converting the picture each
// time.
class CPictureBitmap {
 public:
  CPictureBitmap() = default;
  ~CPictureBitmap() { Reset(); }
  CPictureBitmap(const CPictureBitmap&) = delete;
  CPictureBitmap& operator=(const CPictureBitmap&) = delete;

  // Draws the part `source` of `picture` into `dest` (stretched with
  // smoothing when the sizes differ), blended with its alpha.
  bool Draw(HDC dc, const SkinPicture& picture, const RECT& source, const RECT& dest);
  void Reset();

 private:
  cairo_surface_t* surface_ = nullptr;
  SkinPicture made_from_;
};

}  // namespace ui
