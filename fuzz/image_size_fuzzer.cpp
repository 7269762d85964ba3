// The picture size read from a JPEG, GIF or PNG file header.
#include <cstdint>

#include "foundation/ImageFiles.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::InputFile input;
  int width = -7, height = -7;
  if (!GetImageFileSize(input.Write(data, size), &width, &height))
    fuzz::Check(width == -7 && height == -7, "a refused header leaves the outputs untouched");
  return 0;
}
