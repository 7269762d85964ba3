#pragma once
// Decoding one input with the imaging kit and checking what a decoded
// picture promises: a size within the limits, a known depth, a palette for
// 8-bit pictures, and every pixel row readable. Small pictures also go
// through the BMP writer and reader and must come back with the same colours.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/imaging/Image.h"

namespace fuzz {

// Where pixel sums go, so that the reads are not optimised away.
inline volatile uint32_t g_pixelSum;

inline void CheckPicture(const platform::Image& image) {
  Check(image.IsValid() && image.GetHeight() > 0, "a decoded picture has a size");
  Check(platform::ImageSizeAllowed(image.GetWidth(), image.GetHeight()),
        "a decoded picture is within the limits");
  const int bpp = image.GetBpp();
  Check(bpp == 8 || bpp == 24 || bpp == 32, "a decoded picture has a known depth");
  if (bpp == 8) {
    Check(!image.GetPalette().empty() && image.GetPalette().size() <= 256,
          "an 8-bit picture has a palette of at most 256 colours");
  }
  Check(image.GetSourceWidth() >= image.GetWidth() && image.GetSourceHeight() >= image.GetHeight(),
        "a picture is never larger than its file says");
  // Touches every byte, so a row that is not all there is found.
  uint32_t sum = 0;
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetRow(y);
    for (size_t i = 0; i < image.RowBytes(); ++i)
      sum += row[i];
  }
  g_pixelSum = sum;
}

inline void CheckBmpRoundTrip(const platform::Image& image) {
  if (uint64_t{image.GetWidth()} * image.GetHeight() > (1u << 16)) return;
  std::vector<uint8_t> bytes;
  Check(image.Encode(platform::kImageBmp, &bytes), "a decoded picture is written as BMP");
  platform::Image again;
  Check(again.Decode(bytes, platform::kImageBmp), "a written BMP reads back");
  Check(again.GetWidth() == image.GetWidth() && again.GetHeight() == image.GetHeight(),
        "a written BMP keeps the size");
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    for (uint32_t x = 0; x < image.GetWidth(); ++x) {
      const platform::ImageColor a = image.GetPixelColor(x, y);
      const platform::ImageColor b = again.GetPixelColor(x, y);
      Check(a.red == b.red && a.green == b.green && a.blue == b.blue,
            "a written BMP keeps the colours");
    }
  }
}

// The input decoded as `format` (the kit falls back to the format the
// content starts like); true when it decoded.
inline bool DecodeAndCheck(std::span<const uint8_t> data,
                           int format,
                           platform::Image* image,
                           const platform::DecodeOptions& options = {}) {
  if (!image->Decode(data, format, options)) {
    Check(!image->IsValid(), "a failed decode leaves no picture");
    Check(!image->GetLastError().empty(), "a failed decode says why");
    return false;
  }
  CheckPicture(*image);
  return true;
}

}  // namespace fuzz
