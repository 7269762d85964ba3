#include "data/cache/ImageCaches.h"

#include <mutex>

#include "data/cache/ImageCache.h"

namespace {

struct Installed {
  std::mutex lock;
  std::shared_ptr<CImageCache> thumbnails;
  std::shared_ptr<CImageCache> zooms;
};

Installed& Caches() {
  static Installed installed;
  return installed;
}

}  // namespace

std::shared_ptr<CImageCache> GetThumbnailImageCache() {
  std::lock_guard<std::mutex> lock(Caches().lock);
  return Caches().thumbnails;
}

std::shared_ptr<CImageCache> GetZoomImageCache() {
  std::lock_guard<std::mutex> lock(Caches().lock);
  return Caches().zooms;
}

void SetImageCaches(std::shared_ptr<CImageCache> thumbnails, std::shared_ptr<CImageCache> zooms) {
  std::shared_ptr<CImageCache> oldThumbnails;
  std::shared_ptr<CImageCache> oldZooms;
  {
    std::lock_guard<std::mutex> lock(Caches().lock);
    oldThumbnails.swap(Caches().thumbnails);
    oldZooms.swap(Caches().zooms);
    Caches().thumbnails = std::move(thumbnails);
    Caches().zooms = std::move(zooms);
  }
}
