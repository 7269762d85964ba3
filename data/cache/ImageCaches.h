#pragma once
// The two process-wide image caches: thumbnails and full-size (zoom) images.
// The data service makes and opens them at start and drops them at
// shutdown; the table managers reach them here. A getter hands out a
// reference of its own, so a cache stays alive while a caller uses it even
// when the data service drops it meanwhile. Null when none is installed.
#include <memory>

class CImageCache;

std::shared_ptr<CImageCache> GetThumbnailImageCache();
std::shared_ptr<CImageCache> GetZoomImageCache();
// Installs both (null removes one) and drops the ones installed before.
void SetImageCaches(std::shared_ptr<CImageCache> thumbnails, std::shared_ptr<CImageCache> zooms);
