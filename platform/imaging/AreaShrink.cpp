#include "platform/imaging/AreaShrink.h"

#include <algorithm>
#include <cmath>

namespace platform {

AreaShrinker::Weights AreaShrinker::MakeWeights(uint32_t from, uint32_t to) {
  Weights w;
  const double step = double(from) / to;
  w.taps = static_cast<uint32_t>(std::ceil(step)) + 1;
  w.first.resize(to);
  w.weights.assign(size_t{to} * w.taps, 0.0f);
  for (uint32_t o = 0; o < to; ++o) {
    const double left = o * step, right = std::min<double>(from, (o + 1) * step);
    const auto first = static_cast<uint32_t>(left);
    w.first[o] = first;
    for (uint32_t i = first, k = 0; i < from && i < right && k < w.taps; ++i, ++k) {
      const double covered = std::min<double>(i + 1, right) - std::max<double>(i, left);
      w.weights[size_t{o} * w.taps + k] = static_cast<float>(covered / step);
    }
  }
  return w;
}

AreaShrinker::AreaShrinker(uint32_t sourceWidth,
                           uint32_t sourceHeight,
                           uint32_t width,
                           uint32_t height,
                           size_t channels,
                           uint8_t* out)
    : sourceWidth_(sourceWidth),
      width_(width),
      height_(height),
      channels_(channels),
      out_(out),
      columns_(MakeWeights(sourceWidth, width)),
      rows_(MakeWeights(sourceHeight, height)) {
  for (auto& sum : sums_)
    sum.assign((size_t{sourceWidth} + columns_.taps) * channels, 0.0f);
}

void AreaShrinker::AddRow(const uint8_t* row) {
  const size_t values = size_t{sourceWidth_} * channels_;
  // Shrinking, one source row reaches at most two output rows.
  for (uint32_t y = nextOutput_; y < height_ && y < nextOutput_ + 2; ++y) {
    const uint32_t first = rows_.first[y];
    if (sourceRow_ < first) break;
    const uint32_t k = sourceRow_ - first;
    if (k >= rows_.taps) continue;
    const float weight = rows_.weights[size_t{y} * rows_.taps + k];
    if (weight == 0.0f) continue;
    float* sum = sums_[y % 2].data();
    for (size_t i = 0; i < values; ++i)
      sum[i] += weight * row[i];
  }
  ++sourceRow_;
  // An output row is done when no later source row weighs in it.
  while (nextOutput_ < height_) {
    const uint32_t y = nextOutput_;
    const uint32_t first = rows_.first[y];
    uint32_t end = first;
    for (uint32_t k = 0; k < rows_.taps; ++k)
      if (rows_.weights[size_t{y} * rows_.taps + k] != 0.0f) end = first + k + 1;
    if (sourceRow_ < end) break;
    std::vector<float>& sum = sums_[y % 2];
    EmitRow(y, sum.data());
    std::fill(sum.begin(), sum.begin() + static_cast<std::ptrdiff_t>(values), 0.0f);
    ++nextOutput_;
  }
}

namespace {

// One output row from the column sums; `Taps` fixed (0: `taps` at run time)
// lets the compiler unroll the inner loops.
template <size_t Channels, uint32_t Taps>
void Narrow(const float* sum,
            const uint32_t* firsts,
            const float* weights,
            uint32_t taps,
            uint32_t width,
            uint8_t* dst) {
  if constexpr (Taps != 0) taps = Taps;
  for (uint32_t x = 0; x < width; ++x, dst += Channels, weights += taps) {
    const float* from = sum + size_t{firsts[x]} * Channels;
    float value[Channels] = {};
    for (uint32_t k = 0; k < taps; ++k)
      for (size_t c = 0; c < Channels; ++c)
        value[c] += weights[k] * from[k * Channels + c];
    for (size_t c = 0; c < Channels; ++c)
      dst[c] = static_cast<uint8_t>(std::min(value[c] + 0.5f, 255.0f));
  }
}

template <size_t Channels>
void NarrowAnyTaps(const float* sum,
                   const uint32_t* firsts,
                   const float* weights,
                   uint32_t taps,
                   uint32_t width,
                   uint8_t* dst) {
  switch (taps) {
    case 2:
      return Narrow<Channels, 2>(sum, firsts, weights, taps, width, dst);
    case 3:
      return Narrow<Channels, 3>(sum, firsts, weights, taps, width, dst);
    case 4:
      return Narrow<Channels, 4>(sum, firsts, weights, taps, width, dst);
    default:
      return Narrow<Channels, 0>(sum, firsts, weights, taps, width, dst);
  }
}

}  // namespace

void AreaShrinker::EmitRow(uint32_t y, const float* sum) {
  uint8_t* dst = out_ + size_t{y} * width_ * channels_;
  if (channels_ == 1)
    NarrowAnyTaps<1>(sum, columns_.first.data(), columns_.weights.data(), columns_.taps, width_,
                     dst);
  else
    NarrowAnyTaps<3>(sum, columns_.first.data(), columns_.weights.data(), columns_.taps, width_,
                     dst);
}

}  // namespace platform
