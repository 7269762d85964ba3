#pragma once
// What the skin control tests share: a skinned parent that records what its
// children tell it (and can reflect their colour messages back to them), and
// small PNG strips of solid frames added as "PNG" resources, so a pixel
// tells which frame was drawn.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/imaging/Image.h"
#include "platform/resources/Resources.h"
#include "ui/tests/SkinParent.h"

namespace uitest {

struct Told {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class RecordingSkinParent : public SkinParent {
 public:
  BOOL ProcessWindowMessage(HWND hwnd,
                            UINT message,
                            WPARAM wParam,
                            LPARAM lParam,
                            LRESULT& result,
                            DWORD mapId = 0) override {
    if (message == WM_COMMAND || message == WM_HSCROLL || message == WM_VSCROLL)
      told.push_back(Told{message, wParam, lParam});
    if (reflect && message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
      BOOL handled = TRUE;
      result = ReflectNotifications(message, wParam, lParam, handled);
      if (handled) return TRUE;
    }
    return SkinParent::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
  }

  std::vector<Told> Only(UINT message) const {
    std::vector<Told> out;
    for (const Told& t : told)
      if (t.message == message) out.push_back(t);
    return out;
  }

  std::vector<Told> told;
  bool reflect = false;
};

// A 32-bit picture `width` wide of one solid band per colour, each
// `frameHeight` high, top to bottom.
inline platform::Image MakeStrip(int width, int frameHeight, const std::vector<COLORREF>& colors) {
  platform::Image image;
  image.Create(static_cast<uint32_t>(width),
               static_cast<uint32_t>(frameHeight * static_cast<int>(colors.size())), 32);
  for (size_t k = 0; k < colors.size(); ++k)
    for (int y = 0; y < frameHeight; ++y) {
      uint8_t* row = image.GetRow(static_cast<uint32_t>(static_cast<int>(k) * frameHeight + y));
      for (int x = 0; x < width; ++x) {
        row[4 * x] = GetBValue(colors[k]);
        row[4 * x + 1] = GetGValue(colors[k]);
        row[4 * x + 2] = GetRValue(colors[k]);
        row[4 * x + 3] = 255;
      }
    }
  return image;
}

// A resource id no test has used yet in this process.
inline uint32_t FreshPngId() {
  static std::atomic<uint32_t> next{0x7E000000u};
  return next++;
}

// Adds `bytes` as a "PNG" resource under a fresh id.
inline uint32_t AddPngBytes(std::vector<uint8_t> bytes) {
  uint32_t id = FreshPngId();
  platform::AddResource("PNG", id, std::move(bytes));
  return id;
}

inline uint32_t AddPng(const platform::Image& image) {
  std::vector<uint8_t> bytes;
  image.Encode(platform::kImagePng, &bytes);
  return AddPngBytes(std::move(bytes));
}

}  // namespace uitest
