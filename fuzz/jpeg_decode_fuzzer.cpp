// JPEG decoding from memory through the imaging kit, at full size and, for a
// picture that decodes, again at a reduced scale for a box a third of its
// size: the reduced picture must still cover the fitted size. A large
// picture decodes in two parts on two threads; in one piece it must come out
// the same, or fail the same.
#include <cstdint>
#include <cstring>

#include "fuzz/ImageCheck.h"
#include "platform/imaging/ImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Image image;
  const bool decoded = fuzz::DecodeAndCheck({data, size}, platform::kImageJpeg, &image);
  platform::codecs::SetJpegSplitDecoding(false);
  platform::Image whole;
  const bool wholeDecoded = whole.Decode({data, size}, platform::kImageJpeg);
  platform::codecs::SetJpegSplitDecoding(true);
  fuzz::Check(decoded == wholeDecoded, "a JPEG decodes in parts as it does in one piece");
  if (!decoded) return 0;
  fuzz::Check(whole.GetWidth() == image.GetWidth() && whole.GetHeight() == image.GetHeight() &&
                  whole.GetBpp() == image.GetBpp(),
              "both ways give the same size");
  for (uint32_t y = 0; y < image.GetHeight(); ++y)
    fuzz::Check(std::memcmp(whole.GetRow(y), image.GetRow(y), image.RowBytes()) == 0,
                "both ways give the same pixels");
  fuzz::CheckBmpRoundTrip(image);
  if (image.GetType() != platform::kImageJpeg) return 0;

  const platform::DecodeOptions box{image.GetWidth() / 3, image.GetHeight() / 3};
  platform::Image reduced;
  fuzz::Check(fuzz::DecodeAndCheck({data, size}, platform::kImageJpeg, &reduced, box),
              "a JPEG that decodes also decodes reduced");
  fuzz::Check(reduced.GetSourceWidth() == image.GetWidth() &&
                  reduced.GetSourceHeight() == image.GetHeight(),
              "a reduced JPEG knows its full size");
  uint32_t width = 0, height = 0;
  platform::codecs::FittedSize(image.GetWidth(), image.GetHeight(), box, &width, &height);
  fuzz::Check(reduced.GetWidth() >= width && reduced.GetHeight() >= height,
              "a reduced JPEG covers the fitted size");
  return 0;
}
