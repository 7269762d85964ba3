/*
 * Hands decoded pictures from worker threads to the display through a small list guarded by one
 * mutex. PrepareFrameImage does the slow decoding and scaling without touching that list or its
 * lock. Its result goes in through Put and leaves through Take, which gives up the list's
 * reference, so a second Take for the same key finds nothing until another Put.
 */
#include "player/display/PreparedImages.h"

#include <utility>

#include "platform/Log.h"

void PreparedImages::Put(const std::string& path,
                         int height,
                         std::shared_ptr<const platform::Image> image) {
  // A failed preparation's null is dropped here, so a null from Take can only mean that no entry
  // matched.
  if (!image) return;
  std::lock_guard lock(mu_);
  // Erasing the old entry first keeps each key unique, which lets Take stop at its first match,
  // and moves a repeated key to the front.
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->path == path && it->height == height) {
      items_.erase(it);
      break;
    }
  }
  items_.push_front(Item{path, height, std::move(image)});
  // Each call adds at most one item, so dropping one restores the limit.
  if (items_.size() > kCapacity) items_.pop_back();
}

std::shared_ptr<const platform::Image> PreparedImages::Take(const std::string& path, int height) {
  std::lock_guard lock(mu_);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->path == path && it->height == height) {
      auto image = std::move(it->image);
      items_.erase(it);
      return image;
    }
  }
  return nullptr;
}

size_t PreparedImages::Size() {
  std::lock_guard lock(mu_);
  return items_.size();
}

void PreparedImages::Clear() {
  std::lock_guard lock(mu_);
  items_.clear();
}

std::shared_ptr<const platform::Image> PrepareFrameImage(const std::string& path,
                                                         int height,
                                                         FrameImageKind kind) {
  if (path.empty() || height <= 0) return nullptr;
  auto image = std::make_shared<platform::Image>();
  // A JPEG may decode at a reduced scale that still covers the height.
  platform::DecodeOptions options;
  if (kind == FrameImageKind::kPhoto) options.fitHeight = static_cast<uint32_t>(height);
  if (!image->Load(path, platform::kImageUnknown, options)) {
    platform::LogWarning("display", "frame picture %s not loaded: %s", path.c_str(),
                         image->GetLastError().c_str());
    return nullptr;
  }
  // A reduced decode has smaller dimensions, so the file's own size decides whether and how far to
  // scale; zero falls back to the decoded size.
  const uint32_t sourceHeight =
      image->GetSourceHeight() ? image->GetSourceHeight() : image->GetHeight();
  const uint32_t sourceWidth =
      image->GetSourceWidth() ? image->GetSourceWidth() : image->GetWidth();
  const bool keep = (kind == FrameImageKind::kSearching && height >= 144) ||
                    sourceHeight <= static_cast<uint32_t>(height);
  uint32_t width = sourceWidth, targetHeight = sourceHeight;
  if (!keep) {
    // For example, 800x576 at height 144 gives factor 0.25 and 200x144.
    const float factor = static_cast<float>(height) / static_cast<float>(sourceHeight);
    width = static_cast<uint32_t>(static_cast<float>(sourceWidth) * factor);
    targetHeight = static_cast<uint32_t>(static_cast<float>(sourceHeight) * factor);
  }
  // Truncation can bring a very narrow picture to width 0: 2x576 at height 144 gives 0.5, hence 0.
  if (width == 0 || targetHeight == 0) return nullptr;
  if ((width != image->GetWidth() || targetHeight != image->GetHeight()) &&
      !image->Resample(width, targetHeight, platform::ResampleFilter::kBilinear)) {
    platform::LogWarning("display", "frame picture %s not scaled", path.c_str());
    return nullptr;
  }
  return image;
}
