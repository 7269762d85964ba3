#pragma once
// A skin picture: a PNG resource (type "PNG", numeric id) or a picture
// cut into equal-height frames stacked top to bottom, drawn with its alpha
// over what lies beneath. A missing or malformed picture leaves the strip
// empty and writes one log line; owners then paint plainly. The one way the
// skin draws a strip. A resource comes at the display's scale; sizes are in
// the program's pixels either way.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PictureResource.h"
#include "platform/imaging/Image.h"

namespace ui {

class CPngStrip {
 public:
  // Loads resource `id` and cuts it into `frames` bands. False, the strip
  // empty and one warning naming `owner` logged, when the resource is
  // missing or not a picture, or its height does not divide into `frames`
  // equal frames.
  [[nodiscard]] bool LoadResource(uint32_t id, int frames, const std::string& owner);
  [[nodiscard]] bool SetPicture(const platform::Image& picture,
                                int frames,
                                const std::string& owner);
  // A picture of a scale (a loaded skin picture): its frames keep it.
  [[nodiscard]] bool SetPicture(const platform::ScaledPicture& picture,
                                int frames,
                                const std::string& owner);
  void Clear();

  bool IsValid() const { return !frames_.empty(); }
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  // Sizes of one frame; 0 while empty.
  int Width() const { return width_; }
  int FrameHeight() const { return frame_height_; }
  // Draws frame `frame` (kept in range) with its top-left corner at (x, y).
  void Draw(HDC dc, int x, int y, int frame) const;
  // Draws the part `source` of frame `frame` (in the frame's coordinates)
  // into `dest`, stretched with smoothing when the sizes differ. A stretched
  // part repeats its own border pixels, so what lies beside it in the frame
  // never blends in.
  void DrawPart(HDC dc, int frame, const RECT& source, const RECT& dest) const;

 private:
  bool Cut(const platform::Image& picture,
           int frames,
           const std::string& owner,
           const std::string& what,
           int scale = 1);

  std::vector<platform::Image> frames_;
  // The frames as premultiplied surfaces, made once: converting a frame
  // cost more than painting it. Shared by copies, never drawn into.
  std::vector<std::shared_ptr<cairo_surface_t>> surfaces_;
  int width_ = 0;
  int frame_height_ = 0;
  int scale_ = 1;  // picture pixels per program pixel
};

}  // namespace ui
