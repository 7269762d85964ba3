/*
 * Saves the X root window as a PNG, or judges from a saved picture whether one rectangle of it
 * shows photos. RunXShot reads the options, then takes one of two separate paths: CaptureRoot
 * fills a picture that is written out, or ParseShotRect, a load and a bounds check prepare the
 * input of CheckPlaying. CheckPlaying tests no bounds itself, so those steps must come before it.
 */
#include "tools/xshot/XShot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <ostream>
#include <unordered_map>

namespace qvtools {
namespace {

const platform::ImageColor kEmptyGrey = platform::ImageColor::Rgb(102, 102, 102);
// Above these the rectangle shows no photo.
constexpr double kEmptyShare = 0.5;
constexpr double kFlatShare = 0.9;
// A photo scaled into the strip has thousands of colours; anti-aliased text
// on a plain ground has a few dozen.
constexpr size_t kFewestPhotoColours = 64;

constexpr char kShotUsage[] =
    "usage: qv-xshot --out FILE\n"
    "       qv-xshot --check-playing FILE --rect x,y,w,h\n";

int ShotUsage(std::ostream& err, const std::string& problem) {
  err << "qv-xshot: " << problem << "\n" << kShotUsage;
  return 2;
}

std::string ColourText(platform::ImageColor c) {
  return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
         std::to_string(c.blue) + ")";
}

// The bits of one channel of a pixel, scaled to 0..255.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
  // An empty mask would make max zero and the division below fail.
  if (!mask) return 0;
  // For a mask of 0xF800 the shift is 11 and max is 31, so a field of 16 becomes 16 * 255 / 31 =
  // 131, and 31 becomes 255.
  const int shift = std::countr_zero(mask);
  const unsigned long max = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

// Reads four decimal numbers separated by single commas, with no spaces or signs; rect is written
// only on success.
bool ParseShotRect(const std::string& text, ShotRect* rect) {
  uint32_t parts[4];
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at == end || *at != ',') return false;
      ++at;
    }
    if (at == end || *at < '0' || *at > '9') return false;
    const auto [next, ec] = std::from_chars(at, end, parts[i]);
    // A number above 4294967295 ends here, since it does not fit in 32 bits.
    if (ec != std::errc()) return false;
    at = next;
  }
  if (at != end || parts[2] == 0 || parts[3] == 0) return false;
  *rect = ShotRect{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

// Counts the pixels of each colour, then judges by the most common one and by how many colours
// there are. The rectangle must hold at least one pixel, because the top entry is read
// unconditionally.
PlayingVerdict CheckPlaying(const platform::Image& picture, const ShotRect& rect) {
  std::unordered_map<uint32_t, size_t> counts;
  for (uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
    for (uint32_t x = rect.x; x < rect.x + rect.width; ++x) {
      const platform::ImageColor c = picture.GetPixelColor(x, y);
      // Red, green and blue share one key, so 102,102,102 becomes 0x666666; the shifts below take
      // it apart again.
      ++counts[uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue];
    }
  }
  const auto top = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  PlayingVerdict verdict;
  verdict.colours = counts.size();
  verdict.dominant = platform::ImageColor::Rgb(static_cast<uint8_t>(top->first >> 16),
                                               static_cast<uint8_t>(top->first >> 8),
                                               static_cast<uint8_t>(top->first));
  verdict.dominantShare =
      static_cast<double>(top->second) / (static_cast<double>(rect.width) * rect.height);
  // The percentage is cut, not rounded, while the tests use the exact share: 4540 of 5000 pixels
  // is 0.908, which prints as 90% and still counts as flat.
  const std::string found = ColourText(verdict.dominant) + " covers " +
                            std::to_string(static_cast<int>(verdict.dominantShare * 100)) +
                            "% of the rect, " + std::to_string(verdict.colours) + " colours";
  // Grey is tested first and has the lower limit: at 60% it fails, while another colour at 60%
  // passes if there are at least 64 colours. Solid grey also gets the more exact reason this way.
  if (verdict.dominant == kEmptyGrey && verdict.dominantShare > kEmptyShare) {
    verdict.reason = "the empty-state grey: " + found;
  } else if (verdict.dominantShare > kFlatShare || verdict.colours < kFewestPhotoColours) {
    verdict.reason = "flat: " + found;
  } else {
    verdict.playing = true;
    verdict.reason = found;
  }
  return verdict;
}

bool CaptureRoot(platform::Image* picture, std::string* error) {
  const char* name = getenv("DISPLAY");
  if (!name || !*name) {
    *error = "no X display: DISPLAY is not set";
    return false;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    *error = std::string("cannot open the X display \"") + name + "\"";
    return false;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const unsigned width = DisplayWidth(display, screen);
  const unsigned height = DisplayHeight(display, screen);
  XImage* shot = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
  // Stays false in each failing branch, so they all share the cleanup at the end.
  bool done = false;
  if (!shot) {
    *error = "the X server gave no picture of the root window";
  } else if (!shot->red_mask || !shot->green_mask || !shot->blue_mask) {
    *error = "the root window's visual is not true colour";
  } else if (!picture->Create(width, height, 24)) {
    *error =
        "a picture of " + std::to_string(width) + "x" + std::to_string(height) + " cannot be made";
  } else {
    for (unsigned y = 0; y < height; ++y) {
      uint8_t* row = picture->GetRow(y);
      for (unsigned x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(shot, static_cast<int>(x), static_cast<int>(y));
        // A row holds blue, green, red, three bytes a pixel. The masks decide which bits are read,
        // so a 16-bit true-colour screen works too.
        row[x * 3] = Channel(pixel, shot->blue_mask);
        row[x * 3 + 1] = Channel(pixel, shot->green_mask);
        row[x * 3 + 2] = Channel(pixel, shot->red_mask);
      }
    }
    done = true;
  }
  // The image is null when the capture failed; the display is closed either way.
  if (shot) XDestroyImage(shot);
  XCloseDisplay(display);
  return done;
}

int RunXShot(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string outFile, checkFile, rectText;
  bool haveRect = false;
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& name = args[i];
    std::string* target = name == "--out"             ? &outFile
                          : name == "--check-playing" ? &checkFile
                          : name == "--rect"          ? &rectText
                                                      : nullptr;
    if (!target) return ShotUsage(err, "unknown option \"" + name + "\"");
    if (i + 1 >= args.size() || args[i + 1].empty()) return ShotUsage(err, name + " needs a value");
    // Empty values were refused above, so a filled target means the option came before.
    if (!target->empty() || (target == &rectText && haveRect))
      return ShotUsage(err, name + " is given twice");
    *target = args[i + 1];
    if (target == &rectText) haveRect = true;
  }
  // Equal means both modes were asked for, or neither.
  if (outFile.empty() == checkFile.empty())
    return ShotUsage(err, "give one of --out and --check-playing");

  if (!outFile.empty()) {
    if (haveRect) return ShotUsage(err, "--rect goes with --check-playing");
    platform::Image picture;
    std::string problem;
    if (!CaptureRoot(&picture, &problem)) {
      err << "qv-xshot: " << problem << "\n";
      return 1;
    }
    if (!picture.Save(outFile, platform::kImagePng)) {
      err << "qv-xshot: cannot write " << outFile << ": " << picture.GetLastError() << "\n";
      return 1;
    }
    out << outFile << ": " << picture.GetWidth() << "x" << picture.GetHeight() << "\n";
    return 0;
  }

  if (!haveRect) return ShotUsage(err, "--check-playing needs --rect");
  ShotRect rect;
  if (!ParseShotRect(rectText, &rect))
    return ShotUsage(err, "--rect \"" + rectText + "\" is not x,y,w,h with w and h above 0");
  platform::Image picture;
  if (!picture.Load(checkFile)) {
    err << "qv-xshot: cannot read " << checkFile << ": " << picture.GetLastError() << "\n";
    return 2;
  }
  // Summed in 64 bits: x 4294967295 with width 2 would wrap to 1 in 32 bits and pass.
  if (uint64_t{rect.x} + rect.width > picture.GetWidth() ||
      uint64_t{rect.y} + rect.height > picture.GetHeight()) {
    return ShotUsage(err, "--rect " + rectText + " does not lie inside the " +
                              std::to_string(picture.GetWidth()) + "x" +
                              std::to_string(picture.GetHeight()) + " picture");
  }
  const PlayingVerdict verdict = CheckPlaying(picture, rect);
  if (!verdict.playing) {
    err << "qv-xshot: not playing: " << verdict.reason << "\n";
    return 1;
  }
  out << "playing: " << verdict.reason << "\n";
  return 0;
}

}  // namespace qvtools
