#pragma once
// The format codecs behind Image; each fills `image` and returns true, or
// leaves it alone, puts a reason in `error` and returns false.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"

namespace platform::codecs {

// The size a picture of width x height has once fitted into the options' box
// (never enlarged), rounded up, so that a caller's truncated target always
// lies within it.
void FittedSize(uint32_t width,
                uint32_t height,
                const DecodeOptions& options,
                uint32_t* fittedWidth,
                uint32_t* fittedHeight);

// Large baseline JPEGs are decoded in two parts on two threads unless this
// is switched off; both ways give the same pixels.
void SetJpegSplitDecoding(bool enabled);

bool DecodeJpeg(std::span<const uint8_t> data,
                const DecodeOptions& options,
                Image* image,
                std::string* error);
// A file that would be larger than `limitBytes` is an error; by default the
// limit is the largest file the decoders read.
bool EncodeJpeg(const Image& image,
                int quality,
                std::vector<uint8_t>* out,
                std::string* error,
                uint64_t limitBytes = kMaxImageFileBytes);

bool DecodePng(std::span<const uint8_t> data, Image* image, std::string* error);
bool EncodePng(const Image& image, std::vector<uint8_t>* out, std::string* error);

bool DecodeGif(std::span<const uint8_t> data, Image* image, std::string* error);
bool EncodeGif(const Image& image, std::vector<uint8_t>* out, std::string* error);

bool DecodeBmp(std::span<const uint8_t> data, Image* image, std::string* error);
bool EncodeBmp(const Image& image, std::vector<uint8_t>* out, std::string* error);

}  // namespace platform::codecs
