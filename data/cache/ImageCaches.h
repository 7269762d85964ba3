#pragma once
// The process's two image caches: thumbnails (no size limit) and zoom
// images (limited by "CacheSize"). The data service makes and opens them at
// start and closes and removes them at shutdown; the table managers reach
// them here. A caller keeps the cache it got alive while a shutdown removes
// it; null when none is installed.
#include <memory>

class CImageCache;

std::shared_ptr<CImageCache> GetThumbnailImageCache();
std::shared_ptr<CImageCache> GetZoomImageCache();
void SetImageCaches(std::shared_ptr<CImageCache> thumbnails, std::shared_ptr<CImageCache> zoom);
