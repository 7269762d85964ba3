#pragma once
// Fixture art for skin-button tests: state strips whose frames are flat
// colours, so the frame a control shows is read back from one pixel.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/imaging/Image.h"
#include "platform/resources/Resources.h"
#include "platform/window/HeadlessBackend.h"

namespace uitest {

// A strip of `frames.size()` frames, each `width` x `frameHeight` and of one
// colour, with a clear border `clear` px wide around each frame so the skin
// must show through there.
inline platform::Image MakeStrip(const std::vector<COLORREF>& frames,
                                 int width,
                                 int frameHeight,
                                 int clear = 0) {
  platform::Image strip;
  strip.Create(static_cast<uint32_t>(width),
               static_cast<uint32_t>(frameHeight * static_cast<int>(frames.size())), 32);
  for (size_t k = 0; k < frames.size(); ++k) {
    for (int y = 0; y < frameHeight; ++y) {
      uint8_t* row = strip.GetRow(static_cast<uint32_t>(static_cast<int>(k) * frameHeight + y));
      for (int x = 0; x < width; ++x) {
        bool edge = x < clear || y < clear || x >= width - clear || y >= frameHeight - clear;
        row[x * 4 + 0] = GetBValue(frames[k]);
        row[x * 4 + 1] = GetGValue(frames[k]);
        row[x * 4 + 2] = GetRValue(frames[k]);
        row[x * 4 + 3] = edge ? 0 : 255;
      }
    }
  }
  return strip;
}

inline std::vector<uint8_t> PngBytes(const platform::Image& image) {
  std::vector<uint8_t> bytes;
  image.Encode(platform::kImagePng, &bytes);
  return bytes;
}

// Registers `bytes` as a "PNG" resource under a fresh test id.
inline UINT RegisterPng(std::vector<uint8_t> bytes) {
  static UINT next = 64000;
  while (!platform::AddResource("PNG", next, bytes))
    ++next;
  return next++;
}

inline UINT RegisterStrip(const std::vector<COLORREF>& frames,
                          int width,
                          int frameHeight,
                          int clear = 0) {
  return RegisterPng(PngBytes(MakeStrip(frames, width, frameHeight, clear)));
}

// An id no resource uses.
inline UINT UnusedPngId() {
  UINT id = 63000;
  while (!platform::FindResource("PNG", id).empty())
    ++id;
  return id;
}

inline COLORREF PixelAt(HWND hwnd, int x, int y) {
  auto c =
      platform::Snapshot(hwnd).GetPixelColor(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  return RGB(c.red, c.green, c.blue);
}

}  // namespace uitest
