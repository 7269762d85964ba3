// GIF decoding from memory through the imaging kit.
#include <cstdint>

#include "fuzz/ImageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Image image;
  if (fuzz::DecodeAndCheck({data, size}, platform::kImageGif, &image))
    fuzz::CheckBmpRoundTrip(image);
  return 0;
}
