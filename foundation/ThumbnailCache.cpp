/*
 * Serves shared low-resolution pictures from a map, reading the disk for a frame not held yet and
 * making the disk file from a full picture when it is missing. Acquire, Reload and Release work on
 * the map under the object's own lock. The folder is process-wide state under a separate lock, so
 * the static path and file functions work without a cache object. An entry leaves the map when
 * Release uses up its count, or with the whole cache in Destroy.
 */
#include "foundation/ThumbnailCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/AppFolders.h"
#include "foundation/log/Logger.h"
#include "platform/resources/Resources.h"

namespace {

// Taken innermost: Instance holds g_instanceLock and Acquire holds lock_ when they reach
// EnsureFolder. Code that holds this lock must therefore not call back into either.
std::mutex g_folderLock;
CString g_folder;  // filled on first need

std::mutex g_instanceLock;
CThumbnailCache* g_instance = nullptr;

// The cache folder, created with its parents; empty without a data folder.
CString EnsureFolder() {
  std::lock_guard<std::mutex> lock(g_folderLock);
  // Only a folder that was found or set is remembered, so after a failure the next call tries
  // again.
  if (!g_folder.IsEmpty()) return g_folder;
  CString data = GetAppDataFolder();
  if (data.IsEmpty()) return CString();
  CString folder = data + "/ThumbCache";
  std::error_code ec;
  std::filesystem::create_directories(folder.str(), ec);
  if (ec || !std::filesystem::is_directory(folder.str(), ec)) return CString();
  g_folder = folder;
  return g_folder;
}

bool FileExists(const CString& path) {
  struct stat st {};
  return stat(path, &st) == 0;
}

}  // namespace

CThumbnailCache* CThumbnailCache::Instance() {
  std::lock_guard<std::mutex> lock(g_instanceLock);
  if (!g_instance) {
    g_instance = new CThumbnailCache();
    // The result is not needed here: without a folder the cache still exists, and GetLowResPath
    // returns an empty path.
    EnsureFolder();
  }
  return g_instance;
}

// Pointers obtained from Instance earlier are invalid after this, and a later Instance call starts
// a new, empty cache.
void CThumbnailCache::Destroy() {
  std::lock_guard<std::mutex> lock(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

// The folder is taken as given, and EnsureFolder then returns it without creating or checking it.
void CThumbnailCache::SetFolder(const CString& folder) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folder = folder;
}

void CThumbnailCache::ResetFolderForTesting() {
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folder.Empty();
}

CString CThumbnailCache::GetLowResPath(int loopId, int frameId) {
  CString folder = EnsureFolder();
  if (folder.IsEmpty()) return CString();
  CString path;
  // Loop 7 and frame 42 in folder "/d" give "/d/7/42_lr". The loop's own folder is not created
  // here.
  path.Format("%s/%d/%d_lr", folder.GetString(), loopId, frameId);
  return path;
}

std::shared_ptr<const platform::Image> CThumbnailCache::LoadFile(const CString& path) {
  auto image = std::make_shared<platform::Image>();
  image->Load(path.str());
  return image;
}

bool CThumbnailCache::CreateLowResFile(int loopId, int frameId, const char* sourceImagePath) {
  CString path = GetLowResPath(loopId, frameId);
  // An existing file is never replaced. After a thumbnail has changed, DeleteLowResFile must run
  // before Reload, or Reload reads the old picture again.
  if (path.IsEmpty() || FileExists(path)) return false;
  if (!sourceImagePath || !*sourceImagePath) return false;
  platform::Image image;
  platform::DecodeOptions options;
  options.fitHeight = kLowResHeight;
  if (!image.Load(sourceImagePath, platform::kImageUnknown, options)) return false;
  const uint32_t sourceHeight = image.GetSourceHeight();
  if (sourceHeight > kLowResHeight) {
    // A source of 200 by 144 pixels gives the ratio 0.5 and a result of 100 by 72. Sources of 72
    // rows or fewer are not resampled.
    const float ratio = static_cast<float>(kLowResHeight) / static_cast<float>(sourceHeight);
    const auto width = static_cast<uint32_t>(static_cast<float>(image.GetSourceWidth()) * ratio);
    if (!image.Resample(width, kLowResHeight, platform::ResampleFilter::kNearest)) return false;
  }
  if (!image.Save(path.str(), platform::kImageBmp)) {
    // Without the file the player and the screen saver show no picture.
    GetLogger()->Error("CreateLowResFile: could not save [%s]", path.GetString());
    return false;
  }
  return true;
}

void CThumbnailCache::DeleteLowResFile(int loopId, int frameId) {
  CString path = GetLowResPath(loopId, frameId);
  // This removes the file alone; an entry in memory keeps its picture until it is reloaded or
  // released.
  if (!path.IsEmpty()) unlink(path);
}

bool CThumbnailCache::AcquirePlaceholder(bool wantDropPicture, ThumbnailCacheEntry* out) {
  // Placeholders share the map with the frames, under -1 for the drop picture and -2 for the
  // loading picture, so real frame ids must not be negative.
  const int key = wantDropPicture ? -1 : -2;
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    *out = it->second;
    return true;
  }
  auto bytes = platform::FindResource(
      "PNG", wantDropPicture ? kDropPictureResource : kLoadingPictureResource);
  auto image = std::make_shared<platform::Image>();
  if (image->Decode(bytes, platform::kImagePng)) {
    ThumbnailCacheEntry& entry = entries_[key];
    entry.image = std::move(image);
    entry.refCount = 1;
    *out = entry;
  }
  return true;
}

bool CThumbnailCache::Acquire(int loopId,
                              int frameId,
                              bool wantDropPicture,
                              ThumbnailCacheEntry* out,
                              const char* sourceImagePath) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The loop id plays no part in the lookup and serves to find the file, so frame ids must be
  // unique across loops.
  auto it = entries_.find(frameId);
  if (it != entries_.end()) {
    ++it->second.refCount;
    *out = it->second;
    return true;
  }
  if (frameId == -1) return AcquirePlaceholder(wantDropPicture, out);

  CString path = GetLowResPath(loopId, frameId);
  if (path.IsEmpty()) return false;
  if (!FileExists(path)) {
    if (!sourceImagePath || !*sourceImagePath) return false;
    if (!CreateLowResFile(loopId, frameId, sourceImagePath)) return false;
  }
  // The entry is made only now, so that the failing returns above leave no empty entry in the map
  // for a later call to find.
  ThumbnailCacheEntry& entry = entries_[frameId];
  entry.image = LoadFile(path);
  entry.refCount = 1;
  *out = entry;
  return true;
}

bool CThumbnailCache::Reload(int loopId,
                             int frameId,
                             ThumbnailCacheEntry* out,
                             const char* sourceImagePath) {
  std::unique_lock<std::recursive_mutex> lock(lock_);
  auto it = entries_.find(frameId);
  if (it == entries_.end()) {
    // Acquire takes the lock itself. On this path the caller gains a reference that must be
    // released, whereas reloading a cached frame below leaves the count as it was.
    lock.unlock();
    return Acquire(loopId, frameId, false, out, sourceImagePath);
  }
  CString path = GetLowResPath(loopId, frameId);
  if (path.IsEmpty()) return false;
  if (!FileExists(path)) {
    if (!sourceImagePath || !*sourceImagePath) return false;
    if (!CreateLowResFile(loopId, frameId, sourceImagePath)) return false;
  }
  // The pointer is exchanged, not the picture behind it, so whoever still holds the old image can
  // go on drawing it.
  it->second.image = LoadFile(path);
  *out = it->second;
  return true;
}

bool CThumbnailCache::Release(int frameId) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = entries_.find(frameId);
  if (it == entries_.end()) return false;
  // From a count of 2 the first call leaves 1 and keeps the entry; the second reaches 0 and falls
  // through to the erase.
  if (it->second.refCount > 0 && --it->second.refCount > 0) return true;
  entries_.erase(it);
  return true;
}
