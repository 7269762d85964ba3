// Frame pictures: screen bitmaps made from prepared pictures (or, without
// one, from the file), the placeholders and the new badge, thumbnails from
// the thumbnail cache.
#include <atomic>
#include <memory>
#include <utility>

#include "data/model/CFrameItem.h"
#include "foundation/ThumbnailCache.h"
#include "platform/Log.h"
#include "platform/gdi/ImageDraw.h"
#include "player/display/CPlayerDisplayCtrl.h"
#include "player/display/CPlayerDisplayCtrlInternal.h"

namespace {

// Gives frame entries their screen bitmaps and thumbnails and counts the file reads this costs.
// MakeBitmap uses a shared placeholder picture, a prepared picture or, failing that, the file
// itself, while AcquireThumbnail stores a cache reference in the frame. Both are kept in shared
// pointers that free the bitmap or give back the reference when the last owner lets go, so Release
// only has to reset them. LoadFrameImage runs the two steps under lock_ and passes a changed width
// to the ribbon.
std::atomic<int> g_synchronousLoads{0};
std::atomic<int> g_paintFileReads{0};
// A depth rather than a flag, so nested scopes work; being per thread, it leaves reads on other
// threads out of the paint count.
thread_local int t_painting = 0;

// The thumbnail cache's reference of one frame, given back with the holder.
struct ThumbnailRef {
  std::shared_ptr<const platform::Image> image;
  int frameId;
  // Each holder stands for one successful Acquire. A copied holder would release twice, so it is
  // created once and shared by pointer.
  ~ThumbnailRef() { CThumbnailCache::Instance()->Release(frameId); }
};

// The deleter travels with the pointer, so resetting a frame's bitmap frees the GDI object
// although the type is void.
std::shared_ptr<void> HoldBitmap(HBITMAP bitmap) {
  return std::shared_ptr<void>(bitmap,
                               [](void* handle) { DeleteObject(static_cast<HBITMAP>(handle)); });
}

// Shrinks but never enlarges. A 1600x1200 picture for height 300 has factor 0.25 and becomes
// 400x300. Fractions are cut off, so a 1x1000 picture would get width 0, and the result is null.
std::shared_ptr<platform::Image> ScaledToHeight(const platform::Image& picture, int height) {
  auto copy = std::make_shared<platform::Image>(picture);
  if (picture.GetHeight() <= static_cast<uint32_t>(height)) return copy;
  const float factor = static_cast<float>(height) / static_cast<float>(picture.GetHeight());
  const auto width = static_cast<uint32_t>(static_cast<float>(picture.GetWidth()) * factor);
  const auto scaled = static_cast<uint32_t>(static_cast<float>(picture.GetHeight()) * factor);
  if (width == 0 || scaled == 0 ||
      !copy->Resample(width, scaled, platform::ResampleFilter::kBilinear)) {
    return nullptr;
  }
  return copy;
}

void DrawBadge(HBITMAP bitmap) {
  const ui::SkinPicture& badge = SharedPictures().newBadge;
  if (!ui::IsValidPicture(badge)) return;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  platform::DrawImage(dc, *badge, 0, 0);
  // The bitmap must be out of the device context before it can later be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
}

}  // namespace

void NoteFileRead() {
  if (t_painting > 0) ++g_paintFileReads;
}

PaintingScope::PaintingScope() {
  ++t_painting;
}

PaintingScope::~PaintingScope() {
  --t_painting;
}

int CPlayerDisplayCtrl::SynchronousLoads() {
  return g_synchronousLoads.load();
}

int CPlayerDisplayCtrl::PaintFileReads() {
  return g_paintFileReads.load();
}

const DisplayPictures& SharedPictures() {
  // The static initializer runs once even if several threads arrive together; later calls return
  // the same set. LoadSharedPictures uses this to load ahead of need.
  static const DisplayPictures* pictures = [] {
    auto* p = new DisplayPictures;
    p->emptyState = ui::LoadSkinPng(kEmptyStatePng);
    p->newBadge = ui::LoadSkinPng(kNewBadgePng);
    p->dropPhotos = ui::LoadSkinPng(CThumbnailCache::kDropPictureResource);
    p->loading = ui::LoadSkinPng(CThumbnailCache::kLoadingPictureResource);
    return p;
  }();
  return *pictures;
}

void CPlayerDisplayCtrl::LoadSharedPictures() {
  SharedPictures();
}

FrameFacts FactsOf(const DisplayFrameEntry& frame) {
  FrameFacts facts;
  const auto* item = std::any_cast<std::shared_ptr<CFrameItem>>(&frame.data);
  // Covers both a foreign or missing value and an empty pointer. The defaults returned are all
  // false, so callers can read them without checking hasItem.
  if (!item || !*item) return facts;
  facts.hasItem = true;
  facts.isNew = (*item)->IsNew();
  facts.mine = (*item)->IsMyFrame();
  facts.link = (*item)->GetUrl();
  return facts;
}

// Returns true when the caller should lay the frame out again. It writes the new width straight
// into the frame, so callers put the old width back before ResizeFrame and pass the new one as an
// argument.
bool CPlayerDisplayCtrl::MakeBitmap(DisplayFrameEntry& frame, int height) {
  bool changed = false;
  if (frame.IsPlaceholder()) {
    if (!frame.hasBitmap) {
      const DisplayPictures& pictures = SharedPictures();
      // Every placeholder path other than LOADINGFRAME, compared without case, gets the drop
      // picture.
      const ui::SkinPicture& picture = frame.imagePath.CompareNoCase("LOADINGFRAME") == 0
                                           ? pictures.loading
                                           : pictures.dropPhotos;
      if (ui::IsValidPicture(picture)) {
        // The picture's own pixels: a 2x copy makes a bitmap of its scale.
        const int scale = picture->scale;
        auto scaled = ScaledToHeight(picture->image, height * scale);
        HBITMAP bitmap = scaled ? platform::BitmapFromImage(*scaled, scale) : nullptr;
        BITMAP size{};
        if (bitmap && GetObject(bitmap, sizeof size, &size)) {
          frame.bitmap = HoldBitmap(bitmap);
          frame.hasBitmap = true;
          frame.width = static_cast<int>(size.bmWidth);
          frame.height = static_cast<int>(size.bmHeight);
          changed = true;
        }
      }
    }
  } else if (!frame.imagePath.IsEmpty() && frame.requested && !frame.hasBitmap) {
    const std::string path = frame.imagePath.GetString();
    std::shared_ptr<const platform::Image> image = prepared_.Take(path, height);
    if (!image) {
      // No prepared picture was waiting, so the calling thread makes it now; the count shows how
      // often that happens.
      ++g_synchronousLoads;
      NoteFileRead();
      image = PrepareFrameImage(
          path, height, frame.IsSearching() ? FrameImageKind::kSearching : FrameImageKind::kPhoto);
    }
    HBITMAP bitmap = image ? platform::BitmapFromImage(*image) : nullptr;
    if (bitmap) {
      // Drawn into this frame's bitmap, so the image it was made from stays unmarked.
      if (FactsOf(frame).isNew) DrawBadge(bitmap);
      const int width = static_cast<int>(image->GetWidth());
      // Only a different width counts as a change; a new bitmap of the same width returns false.
      changed = width != frame.width;
      frame.bitmap = HoldBitmap(bitmap);
      frame.hasBitmap = true;
      frame.width = width;
      frame.height = static_cast<int>(image->GetHeight());
    }
  }
  // With neither bitmap nor thumbnail, the frame takes the full area height, keeps its width and
  // still reports a change.
  if (!frame.hasBitmap && !frame.thumbnail) {
    frame.height = height;
    return true;
  }
  return changed;
}

void CPlayerDisplayCtrl::AcquireThumbnail(DisplayFrameEntry& frame,
                                          int loopId,
                                          bool ownLoop,
                                          const CString& source) {
  // Keeps one cache reference per frame. A failed Acquire leaves the field empty, so a later call
  // tries again.
  if (frame.thumbnail) return;
  NoteFileRead();
  ThumbnailCacheEntry entry;
  if (!CThumbnailCache::Instance()->Acquire(loopId, frame.frameId, ownLoop, &entry,
                                            source.IsEmpty() ? nullptr : source.GetString())) {
    return;
  }
  auto ref = std::make_shared<ThumbnailRef>();
  ref->image = entry.image;
  ref->frameId = frame.frameId;
  frame.thumbnail = std::move(ref);
}

const platform::Image* CPlayerDisplayCtrl::ThumbnailOf(const DisplayFrameEntry& frame) {
  if (!frame.thumbnail) return nullptr;
  const auto* ref = static_cast<const ThumbnailRef*>(frame.thumbnail.get());
  // The pointer is borrowed: it lasts only while the frame keeps this thumbnail and its image is
  // not replaced.
  return ref->image && ref->image->IsValid() ? ref->image.get() : nullptr;
}

void CPlayerDisplayCtrl::SetImagePath(DisplayFrameEntry& frame,
                                      const CString& path,
                                      bool reloadThumbnail) {
  // MakeBitmap skips frames that have a bitmap, so the old one must go before a new path can take
  // effect.
  frame.bitmap.reset();
  frame.hasBitmap = false;
  frame.imagePath = path;
  if (!reloadThumbnail) return;
  NoteFileRead();
  ThumbnailCacheEntry entry;
  // The reload is requested even if the frame holds no thumbnail, but only an existing holder
  // receives the new image; no reference is added.
  if (CThumbnailCache::Instance()->Reload(frame.loopId, frame.frameId, &entry, nullptr) &&
      frame.thumbnail) {
    static_cast<ThumbnailRef*>(frame.thumbnail.get())->image = entry.image;
  }
}

void CPlayerDisplayCtrl::Release(DisplayFrameEntry& frame) {
  frame.bitmap.reset();
  frame.hasBitmap = false;
  frame.thumbnail.reset();
}

void CPlayerDisplayCtrl::FreeThumbnailCache() {
  CThumbnailCache::Destroy();
}

void CPlayerDisplayCtrl::LoadFrameImage(int loopIndex, int frameIndex, int width) {
  {
    std::lock_guard lock(lock_);
    DisplayFrameEntry* frame = ribbon_.GetFrameEntry(loopIndex, frameIndex);
    if (!frame || frame->IsSearching() || !loadImages_) return;
    const DisplayLoopEntry& loop = *ribbon_.GetLoopEntry(loopIndex);
    const int before = frame->width;
    if (width != 0) frame->width = width;
    AcquireThumbnail(*frame, loop.id, loop.type == 1, CString());
    MakeBitmap(*frame, ribbon_.frameAreaHeight);
    // Puts the old width back so that ResizeFrame can see the difference: with 200 before and 260
    // made, the entry still says 200 when 260 is passed in. A nonzero width argument survives as
    // the made width if no bitmap results.
    const int made = std::exchange(frame->width, before);
    if (made != before) {
      structureChange_ = true;
      ribbon_.ResizeFrame(loopIndex, frameIndex, made, frame->height);
      structureChange_ = false;
    }
  }
  // Sent after the lock's scope has ended, so a receiver can call methods that take lock_.
  SendNotes();
  Repaint();
}
