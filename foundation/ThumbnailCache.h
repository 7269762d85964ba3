#pragma once
// CThumbnailCache keeps low-resolution copies of frame thumbnails in memory
// for views that draw many at once, shared by reference count and keyed by
// frame id. Each copy is made once from the frame's full thumbnail and kept
// on disk as "<cache folder>/<loop id>/<frame id>_lr", a Windows bitmap at
// most 72 pixels high that the screen saver reads too. Frame id -1 stands for
// the placeholders (resources PNG 455 "drop photos here" and 457 "loading").
//
// One process-wide object; every call may come from any thread. The image of
// an entry is shared: a holder's copy stays valid even after the entry is
// released, reloaded or the cache destroyed.
#include <map>
#include <memory>
#include <mutex>

#include "platform/CString.h"
#include "platform/imaging/Image.h"
#include "platform/types.h"

struct ThumbnailCacheEntry {
  std::shared_ptr<const platform::Image> image;
  LONG refCount = 0;
  DWORD reserved = 0;
};

class CThumbnailCache {
 public:
  static constexpr int kLowResHeight = 72;
  static constexpr UINT kDropPictureResource = 455;
  static constexpr UINT kLoadingPictureResource = 457;

  // The cache, made on first call together with its folder.
  static CThumbnailCache* Instance();
  // Frees the cache and its entries; called once at shutdown.
  static void Destroy();

  // The frame's low-resolution picture with one reference added; true when
  // `out` was filled. A missing file is made from `sourceImagePath` when one
  // is given.
  bool Acquire(int loopId,
               int frameId,
               bool wantDropPicture,
               ThumbnailCacheEntry* out,
               const char* sourceImagePath);
  // Reads the file of a cached frame again (after its thumbnail changed).
  bool Reload(int loopId, int frameId, ThumbnailCacheEntry* out, const char* sourceImagePath);
  // Drops one reference; true when the frame was cached.
  bool Release(int frameId);

  // Makes the "_lr" file from a full thumbnail; false when it exists already,
  // the source is no picture or the file cannot be written (logged).
  static bool CreateLowResFile(int loopId, int frameId, const char* sourceImagePath);
  static void DeleteLowResFile(int loopId, int frameId);
  // The "_lr" path, or empty when there is no data folder.
  static CString GetLowResPath(int loopId, int frameId);

  // The folder of the thumbnail image cache, whose loop folders hold the
  // "_lr" files beside the thumbnails; empty goes back to the default
  // "<data folder>/ThumbCache", found on next need.
  static void SetFolder(const CString& folder);

  // Forgets the cache folder found earlier in this process.
  static void ResetFolderForTesting();

 private:
  CThumbnailCache() = default;
  bool AcquirePlaceholder(bool wantDropPicture, ThumbnailCacheEntry* out);
  static std::shared_ptr<const platform::Image> LoadFile(const CString& path);

  std::recursive_mutex lock_;
  std::map<int, ThumbnailCacheEntry> entries_;
};
