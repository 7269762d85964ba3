#include "platform/imaging/AreaShrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Every output value as the exact mean of the source area it covers.
std::vector<uint8_t> ReferenceShrink(const std::vector<uint8_t>& source,
                                     uint32_t sourceWidth,
                                     uint32_t sourceHeight,
                                     uint32_t width,
                                     uint32_t height,
                                     size_t channels) {
  std::vector<uint8_t> out(size_t{width} * height * channels);
  const double stepX = double(sourceWidth) / width, stepY = double(sourceHeight) / height;
  auto overlap = [](double a0, double a1, uint32_t i) {
    return std::max(0.0, std::min(a1, i + 1.0) - std::max(a0, double(i)));
  };
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (size_t c = 0; c < channels; ++c) {
        double total = 0;
        for (auto sy = uint32_t(y * stepY); sy < sourceHeight && sy < (y + 1) * stepY; ++sy) {
          for (auto sx = uint32_t(x * stepX); sx < sourceWidth && sx < (x + 1) * stepX; ++sx) {
            total += overlap(y * stepY, (y + 1) * stepY, sy) *
                     overlap(x * stepX, (x + 1) * stepX, sx) *
                     source[(size_t{sy} * sourceWidth + sx) * channels + c];
          }
        }
        out[(size_t{y} * width + x) * channels + c] =
            static_cast<uint8_t>(std::lround(total / (stepX * stepY)));
      }
    }
  }
  return out;
}

TEST(AreaShrinkTest, EveryOutputIsTheMeanOfItsArea) {
  // Widths around the vector steps (16 values a load, a pixel's channels a
  // vector), so that the tail of a row and its last pixel are covered, and
  // the shrink factors the photo preparation uses.
  struct Case {
    uint32_t sourceWidth, sourceHeight, width, height;
  };
  const Case cases[] = {
      {3, 1, 2, 1},       {17, 5, 16, 3},   {33, 9, 5, 4},      {200, 150, 103, 77},
      {250, 47, 128, 24}, {97, 61, 97, 60}, {1000, 20, 192, 4}, {7, 300, 1, 1},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    for (size_t channels : {size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " -> " +
                   std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                   std::to_string(channels) + " channels");
      std::vector<uint8_t> source(size_t{c.sourceWidth} * c.sourceHeight * channels);
      for (uint8_t& value : source)
        value = static_cast<uint8_t>(random());
      // A bright last column, which the vector loads read past.
      for (uint32_t y = 0; y < c.sourceHeight; ++y)
        for (size_t k = 0; k < channels; ++k)
          source[(size_t{y} * c.sourceWidth + c.sourceWidth - 1) * channels + k] = 255;

      // One byte of room after the output, which must stay untouched.
      std::vector<uint8_t> out(size_t{c.width} * c.height * channels + 1, 0x5A);
      platform::AreaShrinker shrinker(c.sourceWidth, c.sourceHeight, c.width, c.height, channels,
                                      out.data());
      for (uint32_t y = 0; y < c.sourceHeight; ++y)
        shrinker.AddRow(source.data() + size_t{y} * c.sourceWidth * channels);
      EXPECT_EQ(out.back(), 0x5A);
      out.pop_back();

      const std::vector<uint8_t> expected =
          ReferenceShrink(source, c.sourceWidth, c.sourceHeight, c.width, c.height, channels);
      int worst = 0;
      for (size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::abs(int(out[i]) - int(expected[i])));
      EXPECT_LE(worst, 1);
    }
  }
}

}  // namespace
