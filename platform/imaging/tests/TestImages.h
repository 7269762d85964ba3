/*
 * Builds repeatable pictures and image files for the imaging tests, and measures how far two
 * pictures differ. The pictures are computed from their size and a seed, so the same arguments
 * give the same pixels and nothing is read from disk. They become bytes either through Image's own
 * encoder or, for chosen JPEG layouts, straight through libjpeg. Helpers that return a value
 * report failures with EXPECT, since gtest's ASSERT needs a void function; the test then carries
 * on with whatever they return.
 */
#pragma once
// Pictures made in the test: a photo-like 24-bit picture, grey and palette
// pictures, and files of them in any format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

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
      // One generator runs on across all rows, so the texture does not repeat from row to row.
      // Four of its bits give a grain from -8 to 7, shared by the three channels of a pixel.
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>((noise >> 24) & 15) - 8;
      const double fx = double(x) / width, fy = double(y) / height;
      // The grain can push a channel out of range, to -8 in the top row for instance, and
      // converting such a double to uint8_t would be undefined.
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
  // Diagonal stripes that wrap after 255: x 200 and y 100 give 300 & 255 = 44.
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
  // Runs of three equal pixels, moved on by one colour in each row, so x 7 and y 1 give (2 + 1) %
  // 4 = 3.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      image.GetRow(y)[x] = static_cast<uint8_t>((x / 3 + y) % 4);
  return image;
}

inline std::vector<uint8_t> EncodeOrFail(const platform::Image& image,
                                         int format,
                                         int quality = 90) {
  // The quality is set on a copy, as the caller's image is const.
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

// The largest difference of a single channel, not the sum: (10, 20, 30) against (12, 20, 25) gives
// 5.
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
  // An empty picture gives 0 instead of a division by zero. Starting with 3.0 keeps the product in
  // double, where it cannot wrap.
  return width && height ? total / (3.0 * width * height) : 0;
}

struct JpegLayout {
  J_COLOR_SPACE input;  // of the rows handed to the encoder
  int components;
  int lumaH, lumaV;  // sampling of the first component
  bool progressive;
  int restartRows;
};

// A photo-like file written by libjpeg itself, so that layouts the system's
// encoder never writes (CMYK, 4:2:2, restart markers) are covered too.
inline std::vector<uint8_t> WriteJpegLayout(uint32_t width, uint32_t height, const JpegLayout& layout) {
  const platform::Image photo = MakePhoto(width, height, width ^ height);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = layout.components;
  c.in_color_space = layout.input;
  // Reads the input colour space set above and fills in the other parameters, so the quality,
  // sampling, restart and progressive settings must come after it or be overwritten.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.comp_info[0].h_samp_factor = layout.lumaH;
  c.comp_info[0].v_samp_factor = layout.lumaV;
  c.restart_in_rows = layout.restartRows;
  if (layout.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t{width} * layout.components);
  while (c.next_scanline < height) {
    const uint8_t* from = photo.GetRow(c.next_scanline);
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = from + size_t{x} * 3;
      uint8_t* to = row.data() + size_t{x} * layout.components;
      if (layout.components == 1) {
        to[0] = static_cast<uint8_t>((p[0] + 2 * p[1] + p[2]) / 4);
      } else if (layout.components == 3) {
        to[0] = p[0], to[1] = p[1], to[2] = p[2];
      } else {
        // The fourth channel is made from the second and stays between 128 and 255.
        to[0] = p[0], to[1] = p[1], to[2] = p[2], to[3] = static_cast<uint8_t>(255 - p[1] / 2);
      }
    }
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&c, &line, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The buffer's address and size are final only once the compressor has finished. libjpeg
  // allocates it with malloc and leaves it to the caller, so it is copied and then freed here.
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

}  // namespace qvtest
