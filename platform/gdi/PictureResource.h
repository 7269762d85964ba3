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
  uint32_t GetWidth() const { return image.GetWidth() / uint32_t(scale); }
  uint32_t GetHeight() const { return image.GetHeight() / uint32_t(scale); }
  bool IsValid() const { return image.IsValid(); }
};

// False (with the reason) when the picture is missing or does not decode.
bool LoadPictureResource(const std::string& type,
                         uint32_t id,
                         int scale,
                         ScaledPicture* picture,
                         std::string* error);

// The scale of the display's top-levels.
int DisplayScale();

// One log line per picture (`what`, e.g. "PNG 375") the first time it is
// wanted at 2x and has no such copy.
void NoteNoTwiceCopy(const std::string& what);
// The 1x copy enlarged smoothly to twice its size (32 bits); false leaves
// it as it was.
bool EnlargeTwice(Image* image);

}  // namespace platform
