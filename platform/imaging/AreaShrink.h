#pragma once
// Shrinking by area averaging, fed one source row at a time: every output
// pixel is the mean of the source area it covers, partly covered pixels
// weighed by their share. Used by Image::Resample and by decoders that shrink
// while they decode, so that the large picture is never held whole.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class AreaShrinker {
 public:
  // Shrinks sourceWidth x sourceHeight pixels of `channels` bytes (1 or 3)
  // into width x height (neither larger than the source) at `out`, whose rows
  // are width * channels bytes.
  AreaShrinker(uint32_t sourceWidth,
               uint32_t sourceHeight,
               uint32_t width,
               uint32_t height,
               size_t channels,
               uint8_t* out);

  // The next source row, top first; output rows are written as soon as all
  // their source rows were added.
  void AddRow(const uint8_t* row);
  // Output rows written so far.
  uint32_t RowsDone() const { return nextOutput_; }

 private:
  struct Weights {
    std::vector<uint32_t> first;  // first source pixel of each output pixel
    std::vector<float> weights;   // `taps` per output pixel, summing to one
    uint32_t taps = 0;
  };
  static Weights MakeWeights(uint32_t from, uint32_t to);
  void EmitRow(uint32_t y, const float* sum);
  // The source row after the last one that weighs in output row y.
  uint32_t EndOfRow(uint32_t y) const;

  uint32_t sourceWidth_, width_, height_;
  size_t channels_;
  uint8_t* out_;
  Weights columns_, rows_;
  uint32_t sourceRow_ = 0;
  uint32_t nextOutput_ = 0;
  // Sums for the two output rows a source row can reach, with room for the
  // last columns' taps that reach past the row (weight zero). An emptied sum
  // is not cleared: its next row overwrites it instead of adding.
  std::vector<float> sums_[2];
  bool empty_[2] = {true, true};
};

}  // namespace platform
