/*
 * Hands out shared references to the two process-wide caches under one mutex, which also makes
 * SetImageCaches replace both in one step.
 */
#include "data/cache/ImageCaches.h"

#include <mutex>
#include <utility>

#include "data/cache/ImageCache.h"

namespace {

std::mutex g_mutex;
std::shared_ptr<CImageCache> g_thumbnails;
std::shared_ptr<CImageCache> g_zoom;

}  // namespace

std::shared_ptr<CImageCache> GetThumbnailImageCache() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_thumbnails;
}

std::shared_ptr<CImageCache> GetZoomImageCache() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_zoom;
}

void SetImageCaches(std::shared_ptr<CImageCache> thumbnails, std::shared_ptr<CImageCache> zoom) {
  // These outlive the inner block, so a last reference is dropped after g_mutex is unlocked:
  // ~CImageCache may write its policy file.
  std::shared_ptr<CImageCache> old_thumbnails;
  std::shared_ptr<CImageCache> old_zoom;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    old_thumbnails = std::exchange(g_thumbnails, std::move(thumbnails));
    old_zoom = std::exchange(g_zoom, std::move(zoom));
  }
}
