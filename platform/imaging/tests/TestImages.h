#pragma once
// Pictures made in the test: a photo-like 24-bit picture, grey and palette
// pictures, and files of them in any format.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"
#include "testsupport/PrivateWorld.h"

namespace qvtest {

// Smooth colour gradients with some texture, so JPEG files come out at a
// photo's size.
inline platform::Image MakePhoto(uint32_t width, uint32_t height, uint32_t seed = 1) {
  platform::Image image;
  image.Create(width, height, 24);
  uint32_t noise = seed * 2654435761u;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = image.GetRow(y);
    for (uint32_t x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>((noise >> 24) & 15) - 8;
      const double fx = double(x) / width, fy = double(y) / height;
      auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); };
      row[3 * x] = clamp(255 * fy + grain);
      row[3 * x + 1] = clamp(128 + 100 * std::sin(fx * 12 + seed) + grain);
      row[3 * x + 2] = clamp(255 * fx + grain);
    }
  }
  return image;
}

inline platform::Image MakeGrey(uint32_t width, uint32_t height) {
  platform::Image image;
  image.Create(width, height, 8);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      image.GetRow(y)[x] = static_cast<uint8_t>((x + y) & 255);
  return image;
}

// Four colours in a pattern; the palette is not grey.
inline platform::Image MakePalette(uint32_t width, uint32_t height) {
  platform::Image image;
  image.Create(width, height, 8);
  image.SetPalette({platform::ImageColor::Rgb(255, 0, 0), platform::ImageColor::Rgb(0, 255, 0),
                    platform::ImageColor::Rgb(0, 0, 255), platform::ImageColor::Rgb(250, 250, 0)});
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      image.GetRow(y)[x] = static_cast<uint8_t>((x / 3 + y) % 4);
  return image;
}

inline std::vector<uint8_t> EncodeOrFail(const platform::Image& image,
                                         int format,
                                         int quality = 90) {
  platform::Image copy = image;
  copy.SetJpegQuality(quality);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(copy.Encode(format, &bytes)) << copy.GetLastError();
  return bytes;
}

inline std::filesystem::path WriteImageFile(const std::filesystem::path& path,
                                            const platform::Image& image,
                                            int format,
                                            int quality = 90) {
  std::vector<uint8_t> bytes = EncodeOrFail(image, format, quality);
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

inline platform::Image LoadOrFail(const std::filesystem::path& path) {
  platform::Image image;
  EXPECT_TRUE(image.Load(path.string())) << path << ": " << image.GetLastError();
  return image;
}

inline int ColorDistance(platform::ImageColor a, platform::ImageColor b) {
  return std::max(
      {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// Mean absolute channel difference of two pictures of the same size.
inline double MeanDifference(const platform::Image& a, const platform::Image& b) {
  EXPECT_EQ(a.GetWidth(), b.GetWidth());
  EXPECT_EQ(a.GetHeight(), b.GetHeight());
  double total = 0;
  const uint32_t width = std::min(a.GetWidth(), b.GetWidth());
  const uint32_t height = std::min(a.GetHeight(), b.GetHeight());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const platform::ImageColor p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
      total += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
    }
  }
  return width && height ? total / (3.0 * width * height) : 0;
}

}  // namespace qvtest
