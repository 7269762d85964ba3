#pragma once
// The largest bodies the program accepts from the network, in one place.
// Larger answers are refused as errors before anything of their size is
// allocated.
#include <cstddef>

namespace platform {

// A JSON answer of the web service.
constexpr size_t kMaxJsonBodySize = size_t{4} << 20;
// An image (frame, thumbnail, downloaded URL image).
constexpr size_t kMaxImageBodySize = size_t{32} << 20;
// What the transport buffers for any one answer: the largest of the above.
constexpr size_t kMaxResponseBodySize = kMaxImageBodySize;
// All header lines of one answer together.
constexpr size_t kMaxResponseHeaderSize = size_t{256} << 10;
// The slowest average rate, in bytes per second, a whole transfer may keep
// before its deadline ends it.
constexpr unsigned kDefaultMinimumRate = 256u << 10;

}  // namespace platform
