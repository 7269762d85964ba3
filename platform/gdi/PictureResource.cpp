/*
 * Loads PNG picture resources for a display scale of 1 or 2. At scale 2 the loader tries the "@2x"
 * resource first; when that is absent or does not decode, it takes the 1x resource, logs that once
 * per picture and enlarges it, leaving the density it ended with in the picture's scale.
 */
#include "platform/gdi/PictureResource.h"

#include <mutex>
#include <set>
#include <utility>

#include "platform/Log.h"
#include "platform/resources/Resources.h"
#include "platform/window/Backend.h"

namespace platform {

int DisplayScale() {
  return Backend().Scale();
}

void NoteNoTwiceCopy(const std::string& what) {
  static std::mutex mu;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> lock(mu);
  if (told.insert(what).second)
    LogWarning("art", "%s has no 2x copy; its 1x copy is scaled up", what.c_str());
}

bool EnlargeTwice(Image* image) {
  if (image->GetBpp() != 32 && !image->ConvertTo32()) return false;
  return image->Resample(image->GetWidth() * 2, image->GetHeight() * 2, ResampleFilter::kBilinear);
}

bool LoadPictureResource(const std::string& type,
                         uint32_t id,
                         int scale,
                         ScaledPicture* picture,
                         std::string* error) {
  scale = scale == 2 ? 2 : 1;
  picture->scale = 1;
  if (scale == 2) {
    auto bytes = FindResource(type + "@2x", id);
    if (!bytes.empty() && picture->image.Decode(bytes, kImagePng)) {
      picture->scale = 2;
      return true;
    }
  }
  auto bytes = FindResource(type, id);
  if (bytes.empty()) {
    *error = "missing";
    return false;
  }
  if (!picture->image.Decode(bytes, kImagePng)) {
    *error = picture->image.GetLastError();
    return false;
  }
  if (scale == 1) return true;
  NoteNoTwiceCopy(type + " " + std::to_string(id));
  // A failed enlargement still counts as a load: the 1x image goes out with scale 1, so its
  // reported size stays right.
  if (EnlargeTwice(&picture->image)) picture->scale = 2;
  return true;
}

}  // namespace platform
