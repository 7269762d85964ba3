#pragma once
// qv-xshot: a picture of the whole X screen, and the check the run command
// makes of it that the player is showing photos.
//
//   qv-xshot --out FILE
//   qv-xshot --check-playing FILE --rect x,y,w,h
//
// The check passes when the rectangle is neither the display's empty state
// (its grey, 102,102,102, over most of it) nor flat (one colour over most
// of it, or too few colours for any photo: a black strip with "Loading..."
// in it is flat).
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"

namespace qvtools {

struct ShotRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// "x,y,w,h" in pixels, width and height above zero.
bool ParseShotRect(const std::string& text, ShotRect* rect);

struct PlayingVerdict {
  bool playing = false;
  platform::ImageColor dominant;  // the most common colour
  double dominantShare = 0;       // of the rectangle's pixels, 0..1
  size_t colours = 0;             // distinct colours
  std::string reason;             // why it is not playing
};

// The rectangle must lie inside the picture.
PlayingVerdict CheckPlaying(const platform::Image& picture, const ShotRect& rect);

// The root window of the display named by DISPLAY, as 24-bit pixels.
bool CaptureRoot(platform::Image* picture, std::string* error);

// Exit codes: 0 done or playing, 1 no display, the capture failed or not
// playing, 2 bad arguments or a picture that cannot be read.
int RunXShot(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qvtools
