/*
 * Cuts one tall picture into equally high frames and draws a chosen one. LoadResource and
 * SetPicture both empty the strip first, so a failed load never leaves the previous picture
 * behind, and then hand a decoded image to Cut. Cut stores either every frame or none. An empty
 * strip draws nothing, which leaves the caller free to paint plainly.
 */
#include "ui/controls/PngStrip.h"

#include <algorithm>

#include "foundation/log/Logger.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/resources/Resources.h"

namespace ui {

bool CPngStrip::LoadResource(uint32_t id, int frames, const std::string& owner) {
  Clear();
  std::string what = "PNG " + std::to_string(id);
  auto bytes = platform::FindResource("PNG", id);
  if (bytes.empty()) {
    GetLogger()->Warning("%s: skin picture %s is missing; painting plainly", owner.c_str(),
                         what.c_str());
    return false;
  }
  platform::Image picture;
  if (!picture.Decode(bytes, platform::kImagePng)) {
    GetLogger()->Warning("%s: skin picture %s cannot be read (%s); painting plainly", owner.c_str(),
                         what.c_str(), picture.GetLastError().c_str());
    return false;
  }
  return Cut(picture, frames, owner, what);
}

bool CPngStrip::SetPicture(const platform::Image& picture, int frames, const std::string& owner) {
  Clear();
  if (!picture.IsValid()) {
    GetLogger()->Warning("%s: no skin picture given; painting plainly", owner.c_str());
    return false;
  }
  return Cut(picture, frames, owner, "picture");
}

bool CPngStrip::Cut(const platform::Image& picture,
                    int frames,
                    const std::string& owner,
                    const std::string& what) {
  // Whole-pixel division: a picture 64 high with 3 frames gives 21 each and leaves the last row
  // unused. A frame count that is zero, negative or above the height gives 0 and is refused below.
  int height = frames > 0 ? static_cast<int>(picture.GetHeight()) / frames : 0;
  if (height <= 0) {
    GetLogger()->Warning("%s: skin %s (%ux%u) cannot hold %d frames; painting plainly",
                         owner.c_str(), what.c_str(), picture.GetWidth(), picture.GetHeight(),
                         frames);
    return false;
  }
  for (int k = 0; k < frames; ++k) {
    // Crop works on the image it is called on, so each frame starts from the whole picture.
    platform::Image frame = picture;
    if (!frame.Crop(0, static_cast<uint32_t>(k * height), picture.GetWidth(),
                    static_cast<uint32_t>(height))) {
      GetLogger()->Warning("%s: skin %s: frame %d cannot be cut; painting plainly", owner.c_str(),
                           what.c_str(), k);
      Clear();
      return false;
    }
    frames_.push_back(std::move(frame));
  }
  width_ = static_cast<int>(picture.GetWidth());
  frame_height_ = height;
  return true;
}

void CPngStrip::Clear() {
  frames_.clear();
  width_ = frame_height_ = 0;
}

void CPngStrip::Draw(HDC dc, int x, int y, int frame) const {
  // Must come before the clamp, whose upper bound has to be at least 0. With frames present, a
  // number out of range draws the first or the last one.
  if (frames_.empty()) return;
  platform::DrawImage(dc, frames_[static_cast<size_t>(std::clamp(frame, 0, FrameCount() - 1))], x,
                      y);
}

}  // namespace ui
