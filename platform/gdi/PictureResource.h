#pragma once
// Picture resources at the display's scale. Art is rendered twice at build
// time, as "<TYPE>" and "<TYPE>@2x"; a display of scale 2 takes the second,
// which covers the same number of the program's pixels as the first. A
// picture that has no copy of that scale is the 1x copy scaled up smoothly
// once at load, with one log line per picture the first time.
#include <cstdint>
#include <string>

#include "platform/imaging/Image.h"

namespace platform {

struct ScaledPicture {
  Image image;  // `scale` pixels a side per program pixel
  int scale = 1;
  // The program's pixels it covers.
  int width() const { return int(image.GetWidth()) / scale; }
  int height() const { return int(image.GetHeight()) / scale; }
};

// False (with the reason) when the picture is missing or does not decode.
bool LoadPictureResource(const std::string& type,
                         uint32_t id,
                         int scale,
                         ScaledPicture* picture,
                         std::string* error);

// The scale of the display's top-levels.
int DisplayScale();

}  // namespace platform
