// The operations on loops, frames and the position: each changes the model
// under the lock (telling the trimmer to stop its pass), then sends what
// the model queued and repaints.
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "player/display/CPlayerDisplayCtrl.h"
#include "player/display/CPlayerDisplayCtrlInternal.h"

namespace {

// Sets the structure-change flag for a change and restores its previous
// value after it.
class StructureChange {
 public:
  // The exchange sets the flag and fetches its old value in one atomic step. With nested guards,
  // the inner one restores true and only the outer one restores false.
  explicit StructureChange(std::atomic<bool>& flag) : flag_(flag), previous_(flag.exchange(true)) {}
  ~StructureChange() { flag_ = previous_; }

 private:
  std::atomic<bool>& flag_;
  bool previous_;
};

}  // namespace

// A placeholder gets its picture at once, without a request.
void CPlayerDisplayCtrl::PreparePlaceholders(int loopIndex) {
  // Callers pass an index without checking it, for instance after a failed insert, and an unknown
  // loop is simply skipped.
  DisplayLoopEntry* loop = ribbon_.GetLoopEntry(loopIndex);
  if (!loop) return;
  for (int f = 0; f < static_cast<int>(loop->frames.size()); ++f) {
    DisplayFrameEntry& frame = *loop->frames[f];
    if (!frame.IsPlaceholder() || frame.hasBitmap) continue;
    const int before = frame.width;
    if (!MakeBitmap(frame, ribbon_.frameAreaHeight)) continue;
    // MakeBitmap has already overwritten the width. The old one goes back so that ResizeFrame can
    // compare: with 120 before and 180 made, it receives 180 while the entry still holds 120.
    const int width = std::exchange(frame.width, before);
    ribbon_.ResizeFrame(loopIndex, f, width, frame.height);
  }
}

int CPlayerDisplayCtrl::InsertLoop(int index,
                                   const DisplayLoop& loop,
                                   bool addPlaceholder,
                                   bool resumeWhenFirst) {
  int result;
  {
    std::lock_guard lock(lock_);
    // Declared after the lock, so it is destroyed first and the flag is restored while the model
    // is still locked. The other operations keep the same order.
    StructureChange change(structureChange_);
    result =
        ribbon_.InsertLoop(index, loop, addPlaceholder ? Placeholder::kAdd : Placeholder::kNone);
    PreparePlaceholders(result);
  }
  SendNotes();
  // Runs outside the locked scope because GetLoopCount takes lock_ itself. Playing resumes only if
  // the new loop is the only one and the ribbon was paused.
  if (resumeWhenFirst && ribbon_.paused && GetLoopCount() == 1) Resume();
  Repaint();
  return result;
}

int CPlayerDisplayCtrl::RemoveLoopAt(int index) {
  int result;
  bool empty;
  {
    std::lock_guard lock(lock_);
    StructureChange change(structureChange_);
    result = ribbon_.RemoveLoopAt(index);
    // Read under the same lock as the removal, so it describes the model just after it, whatever
    // other threads do before Pause runs.
    empty = ribbon_.GetLoopCount() == 0;
  }
  // An index that removed nothing must not pause an already empty display, hence the test for 1.
  if (result == 1 && empty) Pause(true);
  SendNotes();
  if (result == 1) Repaint();
  return result;
}

void CPlayerDisplayCtrl::RemoveAllLoops() {
  {
    std::lock_guard lock(lock_);
    StructureChange change(structureChange_);
    ribbon_.RemoveAllLoops();
  }
  Pause(true);
  SendNotes();
  Repaint();
}

int CPlayerDisplayCtrl::SetLoopAt(int index, const DisplayLoop& loop) {
  int result;
  {
    std::lock_guard lock(lock_);
    result = ribbon_.SetLoopAt(index, loop);
  }
  if (result) Repaint();
  return result;
}

int CPlayerDisplayCtrl::GetLoopAt(int index, DisplayLoop* out) {
  std::lock_guard lock(lock_);
  return ribbon_.GetLoopAt(index, out);
}

int CPlayerDisplayCtrl::FindLoop(int loopId, DisplayLoop* out) {
  std::lock_guard lock(lock_);
  return ribbon_.FindLoop(loopId, out);
}

// The entry handed out belongs to the model and the lock ends on return, so the caller must not
// use it after the loop is removed.
int CPlayerDisplayCtrl::FindLoopEntry(int loopId, DisplayLoopEntry** out) {
  std::lock_guard lock(lock_);
  return ribbon_.FindLoopEntry(loopId, out);
}

int CPlayerDisplayCtrl::GetLoopCount() {
  std::lock_guard lock(lock_);
  return ribbon_.GetLoopCount();
}

int CPlayerDisplayCtrl::GetLoopAtCenter() {
  // An 800x600 client area is tested at 400, 300. Going through HitTest means that a hit also
  // updates currentLoopItem_.
  RibbonHit hit =
      HitTest(POINT{(client_.right - client_.left) / 2, (client_.bottom - client_.top) / 2});
  return hit.loop;
}

int CPlayerDisplayCtrl::InsertFrame(int loopIndex,
                                    int frameIndex,
                                    const DisplayFrame& frame,
                                    int width,
                                    bool loadNow) {
  int result;
  {
    std::lock_guard lock(lock_);
    StructureChange change(structureChange_);
    result = ribbon_.InsertFrame(loopIndex, frameIndex, frame, width);
    // A negative index means nothing was inserted. The guards undo themselves, and no notes or
    // repaint follow.
    if (result < 0) return result;
    // The ribbon's answer, not the requested frameIndex, says where the frame went, so the steps
    // below use result.
    DisplayFrameEntry& entry = *ribbon_.GetFrameEntry(loopIndex, result);
    if (!entry.IsSearching() && loadNow && loadImages_) {
      const DisplayLoopEntry& loop = *ribbon_.GetLoopEntry(loopIndex);
      AcquireThumbnail(entry, loop.id, loop.type == 1, entry.imagePath);
    }
    const int before = entry.width;
    // Called even if loadNow is false: a placeholder gets its picture anyway, while another frame
    // without a bitmap or thumbnail gets at least its height.
    if (MakeBitmap(entry, ribbon_.frameAreaHeight)) {
      const int made = std::exchange(entry.width, before);
      ribbon_.ResizeFrame(loopIndex, result, made, entry.height);
    }
    PreparePlaceholders(loopIndex);
  }
  SendNotes();
  Repaint();
  return result;
}

int CPlayerDisplayCtrl::RemoveFrame(int loopIndex, int frameIndex) {
  int result;
  {
    std::lock_guard lock(lock_);
    StructureChange change(structureChange_);
    result = ribbon_.RemoveFrame(loopIndex, frameIndex);
    // Gives a picture to any placeholder that stands in the loop without one after the removal.
    PreparePlaceholders(loopIndex);
  }
  SendNotes();
  if (result) Repaint();
  return result;
}

int CPlayerDisplayCtrl::ClearLoopFrames(int loopIndex) {
  int result;
  {
    std::lock_guard lock(lock_);
    StructureChange change(structureChange_);
    result = ribbon_.ClearLoopFrames(loopIndex);
    PreparePlaceholders(loopIndex);
  }
  SendNotes();
  if (result) Repaint();
  return result;
}

int CPlayerDisplayCtrl::UpdateFrame(int loopIndex,
                                    int frameIndex,
                                    const DisplayFrame& frame,
                                    bool reload,
                                    bool reloadThumbnail) {
  int result;
  {
    std::lock_guard lock(lock_);
    StructureChange change(structureChange_);
    // The ribbon is told not to reload, because the picture is replaced below, where the thumbnail
    // cache and the bitmaps are handled.
    result = ribbon_.UpdateFrame(loopIndex, frameIndex, frame, Reload::kNo);
    if (!result) return 0;
    if (reload) {
      DisplayFrameEntry& entry = *ribbon_.GetFrameEntry(loopIndex, frameIndex);
      // The path is replaced in any case, but the thumbnail is read again only if the caller asks,
      // image loading is on and the frame is not a searching one.
      SetImagePath(entry, frame.imagePath, !entry.IsSearching() && loadImages_ && reloadThumbnail);
      const int before = entry.width;
      if (MakeBitmap(entry, ribbon_.frameAreaHeight)) {
        const int made = std::exchange(entry.width, before);
        ribbon_.ResizeFrame(loopIndex, frameIndex, made, entry.height);
      }
    }
  }
  SendNotes();
  Repaint();
  return result;
}

int CPlayerDisplayCtrl::GetFrameAt(int loopIndex, int frameIndex, DisplayFrame* out) {
  std::lock_guard lock(lock_);
  return ribbon_.GetFrameAt(loopIndex, frameIndex, out);
}

// As with FindLoopEntry, the pointer leads into the model after the lock has ended and must not be
// kept past the frame's removal.
DisplayFrameEntry* CPlayerDisplayCtrl::GetFrameEntry(int loopIndex, int frameIndex) {
  std::lock_guard lock(lock_);
  return ribbon_.GetFrameEntry(loopIndex, frameIndex);
}

int CPlayerDisplayCtrl::FindFrame(int loopIndex, int frameId, DisplayFrame* out) {
  std::lock_guard lock(lock_);
  return ribbon_.FindFrame(loopIndex, frameId, out);
}

int CPlayerDisplayCtrl::GetFrameCount(int loopIndex) {
  std::lock_guard lock(lock_);
  return ribbon_.GetFrameCount(loopIndex);
}

CPlayerDisplayCtrl::StripFigures CPlayerDisplayCtrl::Figures() {
  std::lock_guard lock(lock_);
  StripFigures figures;
  for (int index = 0; index < ribbon_.GetLoopCount(); ++index) {
    int photos = 0;
    for (const auto& frame : ribbon_.GetLoopEntry(index)->frames) {
      // Placeholders are left out of the photo count, yet their bitmaps still count as live below.
      if (!frame->IsPlaceholder()) ++photos;
      if (!frame->hasBitmap) continue;
      // A 400x300 bitmap adds 480000 bytes. The width is widened to 64 bits before multiplying, so
      // large pictures do not overflow an int.
      ++figures.liveBitmaps;
      // Screen bitmaps are 32 bits a pixel.
      figures.liveBitmapBytes += static_cast<uint64_t>(frame->width) * frame->height * 4;
    }
    figures.frames.push_back(photos);
  }
  return figures;
}

int CPlayerDisplayCtrl::LayoutLoopFrames(int loopIndex) {
  std::lock_guard lock(lock_);
  StructureChange change(structureChange_);
  return ribbon_.LayoutLoopFrames(loopIndex);
}

int CPlayerDisplayCtrl::SetFrameFlags(int loopIndex, int frameIndex, int flags) {
  std::lock_guard lock(lock_);
  return ribbon_.SetFrameFlags(loopIndex, frameIndex, flags);
}

// Sends the queued notes but asks for no repaint itself, unlike CenterOnLoop and Step.
void CPlayerDisplayCtrl::SetScrollPos(int position) {
  {
    std::lock_guard lock(lock_);
    ribbon_.SetScrollPos(position);
  }
  SendNotes();
}

int CPlayerDisplayCtrl::GetScrollPos() {
  std::lock_guard lock(lock_);
  return ribbon_.ScrollPos();
}

int CPlayerDisplayCtrl::GetScrollLimit() {
  std::lock_guard lock(lock_);
  return ribbon_.ScrollLimit();
}

int CPlayerDisplayCtrl::ScrollToFrame(int loopIndex, int frameIndex, int mode, int x) {
  int result;
  {
    std::lock_guard lock(lock_);
    result = ribbon_.ScrollToFrame(loopIndex, frameIndex, mode, x);
  }
  SendNotes();
  return result;
}

bool CPlayerDisplayCtrl::CenterOnLoop(int index) {
  bool result;
  {
    std::lock_guard lock(lock_);
    result = ribbon_.CenterOnLoop(index);
  }
  SendNotes();
  if (result) Repaint();
  return result;
}

// Moves four steps with growing or shrinking pauses and blocks the calling thread meanwhile. With
// slideInterval_ at 20, slowing down waits 35, 50, 65 and 80 ms, 230 in all; speeding up ignores
// the interval and waits 45, 30, 15 and 0.
void CPlayerDisplayCtrl::Glide(bool slowingDown) {
  static constexpr int kSlowing[4] = {15, 30, 45, 60};
  static constexpr int kSpeeding[4] = {45, 30, 15, 0};
  for (int i = 0; i < 4; ++i) {
    {
      // Locked for the advance alone, so other threads can reach the model while this one paints
      // and sleeps.
      std::lock_guard lock(lock_);
      ribbon_.Advance();
    }
    SendNotes();
    // Paints at once, so that each position is seen before the pause that follows it.
    PaintNow();
    const int wait = slowingDown ? slideInterval_ + kSlowing[i] : kSpeeding[i];
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
}

void CPlayerDisplayCtrl::Step(int direction) {
  {
    std::lock_guard lock(lock_);
    ribbon_.Step(direction);
  }
  SendNotes();
  Repaint();
}

// The comparison runs under lock_ and must be a strict ordering, as the standard sort requires.
// Frames that compare equal keep their order.
int CPlayerDisplayCtrl::SortLoopFrames(
    int loopIndex,
    const std::function<bool(const DisplayFrame&, const DisplayFrame&)>& less) {
  std::lock_guard lock(lock_);
  DisplayLoopEntry* loop = ribbon_.GetLoopEntry(loopIndex);
  if (!loop) return 0;
  // Placed after the null check, so an unknown loop does not raise the flag.
  StructureChange change(structureChange_);
  // Moves the pointers rather than the frames, so entry pointers held elsewhere stay valid. Only
  // the order changes here; LayoutLoopFrames is a separate call.
  std::stable_sort(loop->frames.begin(), loop->frames.end(),
                   [&](const auto& a, const auto& b) { return less(*a, *b); });
  return 1;
}
