/*
 * Checks the embedded pictures from three sides. The first test walks the art manifest in the
 * source tree and decodes what each line should have produced, at normal and double size. The
 * second loads chosen ids through the Win32 bitmap, icon and cursor calls, and the third gives
 * LoadImage damaged and missing files and checks the error code each leaves.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/imaging/Image.h"
#include "platform/resources/Resources.h"
#include "testsupport/PrivateWorld.h"

namespace {

const std::filesystem::path kArt =
    std::filesystem::path(QV_SOURCE_DIR) / "shell" / "resources" / "art";

// Every rendered piece of art has the size its manifest line states, and
// its frames divide its height.
TEST(ArtManifestTest, EveryOutputMatchesItsLine) {
  std::ifstream manifest(kArt / "manifest.txt");
  ASSERT_TRUE(manifest) << kArt;
  std::string line;
  // Holds "type/id" keys; a failed insert means two manifest lines produce the same resource.
  std::set<std::string> outputs;
  int checked = 0;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string type, svg, word;
    // Without a "frames" word the picture counts as one frame, which divides any height.
    uint32_t id = 0, width = 0, height = 0, frames = 1;
    // -1 marks a line with no hotspot, so the hotspot checks below are skipped for it.
    int hotX = -1, hotY = -1;
    // These five fields are required and come in this order; optional words follow in any order
    // until the line runs out.
    ASSERT_TRUE(in >> type >> id >> svg >> width >> height) << line;
    while (in >> word) {
      if (word == "frames") {
        ASSERT_TRUE(in >> frames) << line;
      } else if (word == "hotspot") {
        ASSERT_TRUE(in >> hotX >> hotY) << line;
      } else {
        FAIL() << "unknown word " << word << " in " << line;
      }
    }
    EXPECT_TRUE(type == "PNG" || type == "ICON" || type == "CURSOR" || type == "BITMAP") << line;
    EXPECT_TRUE(std::filesystem::exists(kArt / svg)) << line;
    // An icon's width is part of its type, so one icon id can exist in several sizes: ICON 104 at
    // width 16 is looked up as type "ICON@16", id 104.
    const std::string resourceType = type == "ICON" ? "ICON@" + std::to_string(width) : type;
    EXPECT_TRUE(outputs.insert(resourceType + "/" + std::to_string(id)).second)
        << "twice: " << line;
    auto bytes = platform::FindResource(resourceType, id);
    ASSERT_FALSE(bytes.empty()) << "not embedded: " << line;
    platform::Image image;
    ASSERT_TRUE(image.Decode(bytes, platform::kImagePng)) << line;
    EXPECT_EQ(image.GetWidth(), width) << line;
    EXPECT_EQ(image.GetHeight(), height) << line;
    // Stops here on zero, because the next check divides by frames.
    ASSERT_GT(frames, 0u) << line;
    EXPECT_EQ(height % frames, 0u) << line;
    // The copy for scale 2 is the same drawing at twice the size.
    platform::Image twice;
    ASSERT_TRUE(twice.Decode(platform::FindResource(resourceType + "@2x", id), platform::kImagePng))
        << "no 2x copy: " << line;
    EXPECT_EQ(twice.GetWidth(), 2 * width) << line;
    EXPECT_EQ(twice.GetHeight(), 2 * height) << line;
    if (hotX >= 0) {
      EXPECT_EQ(type, "CURSOR") << line;
      // The casts turn a negative coordinate into a huge unsigned value, so these two checks
      // enforce the lower bound as well as the upper.
      EXPECT_LT(uint32_t(hotX), width) << line;
      EXPECT_LT(uint32_t(hotY), height) << line;
    }
    ++checked;
  }
  // A manifest with only comments would pass the loop without testing anything.
  EXPECT_GT(checked, 0);
}

TEST(ArtManifestTest, ArtLoadsAsBitmapsIconsAndCursors) {
  HBITMAP strip = LoadBitmap(nullptr, MAKEINTRESOURCE(375));
  ASSERT_NE(strip, nullptr);
  BITMAP info;
  // GetObject returns the number of bytes it wrote, so the full structure size shows that info was
  // filled.
  ASSERT_EQ(GetObject(strip, sizeof(info), &info), int(sizeof(info)));
  EXPECT_EQ(info.bmWidth, 24);
  EXPECT_EQ(info.bmHeight, 84);
  DeleteObject(strip);
  HICON icon = static_cast<HICON>(LoadImage(nullptr, MAKEINTRESOURCE(104), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(platform::gdi::IconSurface(icon)), 16);
  DestroyIcon(icon);
  HCURSOR cursor = LoadCursor(nullptr, MAKEINTRESOURCE(339));
  ASSERT_NE(cursor, nullptr);
  ICONINFO iconInfo;
  ASSERT_TRUE(GetIconInfo(cursor, &iconInfo));
  // fIcon is false for a cursor, which is the kind that carries a meaningful hotspot.
  EXPECT_FALSE(iconInfo.fIcon);
  EXPECT_EQ(iconInfo.xHotspot, 6u);  // from the manifest line
  EXPECT_EQ(iconInfo.yHotspot, 2u);
  // GetIconInfo hands out a bitmap of its own that the caller deletes, apart from the cursor
  // itself.
  DeleteObject(iconInfo.hbmColor);
  DestroyCursor(cursor);
  // An id with no picture gives null and the same "not found" error as other missing resources.
  EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCE(64999)), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST(ArtManifestTest, CorruptOrTruncatedPicturesFailCleanly) {
  qvtest::PrivateWorld world;
  auto bytes = platform::FindResource("PNG", 375);
  ASSERT_FALSE(bytes.empty());
  const auto path = world.Root() / "cut.png";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // LoadImage opens the file. Half the bytes leaves the PNG signature intact but cuts the picture
  // short.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() / 2));
  EXPECT_EQ(LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  // A header that claims a picture past the imaging limits.
  std::string huge(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The width is stored big-endian in bytes 16 to 19, so these are its two highest bytes: the
  // claimed width becomes at least 0x7F7F0000, over two billion pixels.
  huge[16] = huge[17] = char(0x7F);  // IHDR width
  std::ofstream(world.Root() / "huge.png", std::ios::binary) << huge;
  EXPECT_EQ(
      LoadImage(nullptr, (world.Root() / "huge.png").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
      nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  EXPECT_EQ(
      LoadImage(nullptr, (world.Root() / "none.png").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
      nullptr);
  // A file that is absent must be told apart from one that is present but unreadable as a picture.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace
