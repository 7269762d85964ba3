/*
 * Shrinks a picture in two passes that run interleaved. Each incoming source row is weighted into
 * one or two rows of float column sums, and when an output row has all its input, its sums are
 * weighted across the columns and rounded to bytes. The weights of both directions are computed
 * once, in the constructor. Rows must come in order from the top, because a running source row
 * counter picks their weights. Output rows take turns in two sum buffers, chosen by whether the
 * row number is even or odd.
 */
#include "platform/imaging/AreaShrink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// Adds `weight` times the row to `a` (and to `b`), or stores it there when the
// sum is empty. The vector path does the same single-precision operations in
// the same order as the plain loop, so both give the same bits.
template <bool SetA, bool HasB, bool SetB>
void Accumulate(const uint8_t* row, size_t values, float* a, float wa, float* b, float wb) {
  // `values` counts bytes, that is width times channels. `i` carries over from the vector loop to
  // the plain one: of 37 values, 32 go through vectors and the last 5 through the plain loop.
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 va = _mm_set1_ps(wa), vb = _mm_set1_ps(wb);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= values; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    // Interleaving with zero widens the unsigned bytes to 16 and then 32 bits without changing
    // their value, ready for the conversion to float.
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    const __m128 f[4] = {_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)),
                         _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)),
                         _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)),
                         _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero))};
    for (size_t j = 0; j < 4; ++j) {
      float* at = a + i + 4 * j;
      __m128 sa = _mm_mul_ps(va, f[j]);
      if constexpr (!SetA) sa = _mm_add_ps(_mm_loadu_ps(at), sa);
      _mm_storeu_ps(at, sa);
      if constexpr (HasB) {
        float* bt = b + i + 4 * j;
        __m128 sb = _mm_mul_ps(vb, f[j]);
        if constexpr (!SetB) sb = _mm_add_ps(_mm_loadu_ps(bt), sb);
        _mm_storeu_ps(bt, sb);
      }
    }
  }
#endif
  for (; i < values; ++i) {
    const float v = row[i];
    a[i] = SetA ? wa * v : a[i] + wa * v;
    if constexpr (HasB) b[i] = SetB ? wb * v : b[i] + wb * v;
  }
}

// One output row from the column sums; `Taps` fixed (0: `taps` at run time)
// lets the compiler unroll the inner loops.
template <size_t Channels, uint32_t Taps>
void Narrow(const float* sum,
            const uint32_t* firsts,
            const float* weights,
            uint32_t taps,
            uint32_t width,
            uint8_t* dst) {
  // Replaces the argument by the compile-time constant. Both must be equal, since `taps` is also
  // the distance between the weights of neighbouring pixels.
  if constexpr (Taps != 0) taps = Taps;
#if defined(__SSE2__)
  if constexpr (Channels == 3) {
    // A pixel's three channels in one vector; the fourth lane reads the next
    // pixel (or the zero room after the row) and is dropped.
    // Each pixel is stored as four bytes, the fourth overwritten by the next
    // pixel; the last one gets its three only.
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f);
    auto pixel = [&](uint32_t x) {
      const float* from = sum + size_t{firsts[x]} * 3;
      const float* w = weights + size_t{x} * taps;
      __m128 value = _mm_mul_ps(_mm_set1_ps(w[0]), _mm_loadu_ps(from));
      for (uint32_t k = 1; k < taps; ++k)
        value = _mm_add_ps(value, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(from + 3 * k)));
      // The conversion cuts off the fraction, so adding a half first rounds to nearest: 199.6
      // becomes 200.1 and then 200. The limit keeps a sum slightly above 255 from passing the top
      // of a byte.
      const __m128i ints = _mm_cvttps_epi32(_mm_min_ps(_mm_add_ps(value, half), top));
      const __m128i words = _mm_packs_epi32(ints, ints);
      return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    };
    // Without this, width - 1 below would wrap around for an empty row.
    if (width == 0) return;
    for (uint32_t x = 0; x + 1 < width; ++x) {
      const uint32_t packed = pixel(x);
      std::memcpy(dst + size_t{x} * 3, &packed, 4);
    }
    const uint32_t last = pixel(width - 1);
    std::memcpy(dst + size_t{width - 1} * 3, &last, 3);
    return;
  }
#endif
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
  // The tap count is the rounded-up ratio plus one: 2 means equal sizes, 3 a ratio up to 2, and 4
  // a ratio up to 3. Stronger shrinking takes the general version.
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

// Gives each output pixel the source pixels under it, weighted by the covered share. For 5 to 2
// the step is 2.5 and there are 4 taps: output 0 starts at 0 with 0.4, 0.4, 0.2, 0 and output 1
// starts at 2 with 0.2, 0.4, 0.4, 0.
AreaShrinker::Weights AreaShrinker::MakeWeights(uint32_t from, uint32_t to) {
  Weights w;
  const double step = double(from) / to;
  // The extra tap is for spans that start inside a pixel: a span of 2.2 from 0.9 to 3.1 touches
  // four pixels, one more than the step rounded up.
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
  // The room after the row stays zero for good, because AddRow writes no further than the row's
  // own values. Narrow may therefore read there without changing a result.
  for (auto& sum : sums_)
    sum.assign((size_t{sourceWidth} + columns_.taps) * channels, 0.0f);
}

// Unused taps at the end must not count. With 5 rows to 2, output row 1 starts at 2 and has 4
// taps, but its last real weight is at row 4, so this gives 5; first plus taps would be 6, which
// no source row reaches.
uint32_t AreaShrinker::EndOfRow(uint32_t y) const {
  const uint32_t first = rows_.first[y];
  uint32_t end = first;
  for (uint32_t k = 0; k < rows_.taps; ++k)
    if (rows_.weights[size_t{y} * rows_.taps + k] != 0.0f) end = first + k + 1;
  return end;
}

void AreaShrinker::AddRow(const uint8_t* row) {
  const size_t values = size_t{sourceWidth_} * channels_;
  // Shrinking, one source row reaches at most two output rows.
  float* sums[2] = {};
  float weights[2] = {};
  bool set[2] = {};
  int reached = 0;
  // Two neighbouring output rows never share a buffer, as y % 2 differs. With 5 rows to 2, source
  // row 2 adds 0.2 of itself to both.
  for (uint32_t y = nextOutput_; y < height_ && y < nextOutput_ + 2; ++y) {
    const uint32_t first = rows_.first[y];
    // First rows do not decrease with y, so later output rows cannot be reached either. The check
    // also keeps the subtraction below from wrapping.
    if (sourceRow_ < first) break;
    const uint32_t k = sourceRow_ - first;
    if (k >= rows_.taps) continue;
    const float weight = rows_.weights[size_t{y} * rows_.taps + k];
    if (weight == 0.0f) continue;
    sums[reached] = sums_[y % 2].data();
    weights[reached] = weight;
    // The flag is read before it is cleared: the first row into a buffer overwrites what the
    // previous output row left there.
    set[reached] = empty_[y % 2];
    empty_[y % 2] = false;
    ++reached;
  }
  if (reached == 1) {
    (set[0] ? Accumulate<true, false, false>
            : Accumulate<false, false, false>)(row, values, sums[0], weights[0], nullptr, 0.0f);
  } else if (reached == 2) {
    auto* add = set[0] ? (set[1] ? Accumulate<true, true, true> : Accumulate<true, true, false>)
                       : (set[1] ? Accumulate<false, true, true> : Accumulate<false, true, false>);
    add(row, values, sums[0], weights[0], sums[1], weights[1]);
  }
  // The row counts even if it weighed in nothing. Rows passed after the last output row are
  // ignored apart from this count.
  ++sourceRow_;
  // An output row is done when no later source row weighs in it.
  while (nextOutput_ < height_ && sourceRow_ >= EndOfRow(nextOutput_)) {
    const uint32_t y = nextOutput_;
    std::vector<float>& sum = sums_[y % 2];
    // No row was stored here, so the buffer still holds old sums and has to be cleared before it
    // is read.
    if (empty_[y % 2])
      std::fill(sum.begin(), sum.begin() + static_cast<std::ptrdiff_t>(values), 0.0f);
    EmitRow(y, sum.data());
    // Frees the buffer for output row y + 2.
    empty_[y % 2] = true;
    ++nextOutput_;
  }
}

void AreaShrinker::EmitRow(uint32_t y, const float* sum) {
  uint8_t* dst = out_ + size_t{y} * width_ * channels_;
  // Any channel count other than 1 is handled as 3.
  if (channels_ == 1)
    NarrowAnyTaps<1>(sum, columns_.first.data(), columns_.weights.data(), columns_.taps, width_,
                     dst);
  else
    NarrowAnyTaps<3>(sum, columns_.first.data(), columns_.weights.data(), columns_.taps, width_,
                     dst);
}

}  // namespace platform
