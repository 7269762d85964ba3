#pragma once
// The sample loop a fresh stand-in can hold, so that a new install has
// something to join and play: a collaborative loop of twelve landscapes drawn
// with cairo. Drawing uses no clock and no randomness, so every run makes the
// same JPEG bytes.
#include <string>
#include <vector>

namespace devservice {

inline constexpr const char kSampleOwnerFirst[] = "Sample";
inline constexpr const char kSampleOwnerLast[] = "Owner";
inline constexpr const char kSampleOwner[] = "Sample Owner";
inline constexpr const char kSampleLoopName[] = "Sample Loop";
inline constexpr int kSamplePhotoCount = 12;
inline constexpr int kSamplePhotoWidth = 1024;
inline constexpr int kSamplePhotoHeight = 768;
inline constexpr int kSampleThumbWidth = 192;
inline constexpr int kSampleThumbHeight = 144;

struct SamplePhoto {
  std::string caption;  // "Sample photo <n>"
  std::string image;    // JPEG, kSamplePhotoWidth x kSamplePhotoHeight
  std::string thumb;    // JPEG, kSampleThumbWidth x kSampleThumbHeight
};

// Photo `number` (1-based) of the loop: sky, sun, hills and its caption,
// drawn at the given size and encoded as a JPEG of quality 85.
std::string DrawSamplePhoto(int number, int width, int height);

std::vector<SamplePhoto> DrawSamplePhotos();

}  // namespace devservice
