// The bitmap trimmer: a thread that wakes every period and drops the
// bitmaps of frames far from the view (BitmapTrimmer.h), loop by loop under
// the control's lock, stopping its pass when the owner is busy or changes
// the loops.
#include "player/display/BitmapTrimmer.h"
#include "player/display/CPlayerDisplayCtrl.h"

void CPlayerDisplayCtrl::StartLoader(TrimmerPolicy policy) {
  if (trimmer_.joinable()) return;
  {
    std::lock_guard lock(trimmerMutex_);
    trimmerSignal_ = false;
  }
  trimmerRun_ = true;
  trimmer_ = std::thread([this, policy] { TrimmerMain(policy); });
}

bool CPlayerDisplayCtrl::StopLoader() {
  if (!trimmer_.joinable()) return false;
  trimmerRun_ = false;
  {
    std::lock_guard lock(trimmerMutex_);
    trimmerSignal_ = true;
  }
  trimmerWake_.notify_all();
  trimmer_.join();
  return true;
}

void CPlayerDisplayCtrl::TrimmerMain(TrimmerPolicy policy) {
  while (trimmerRun_) {
    {
      std::unique_lock lock(trimmerMutex_);
      if (trimmerWake_.wait_for(lock, policy.period, [this] { return trimmerSignal_; })) return;
    }
    if (!trimmerRun_) return;
    TrimPass();
    ++trimmerPasses_;
  }
}

void CPlayerDisplayCtrl::TrimPass() {
  if (busy_) return;
  int count;
  {
    std::lock_guard lock(lock_);
    if (TrimSlack(ribbon_.ScrollLimit(), ribbon_.ClientWidth()) <= 0) return;
    count = ribbon_.GetLoopCount();
  }
  std::vector<TrimmedFrame> doomed;
  for (int i = 0; i < count; ++i) {
    if (!trimmerRun_ || busy_ || structureChange_) return;
    std::lock_guard lock(lock_);
    // The loops may have changed between two loops of the pass.
    if (i >= ribbon_.GetLoopCount()) return;
    const int slack = TrimSlack(ribbon_.ScrollLimit(), ribbon_.ClientWidth());
    if (slack <= 0) return;
    const DisplayLoopEntry& loop = *ribbon_.GetLoopEntry(i);
    if (loop.frames.empty() || loop.width == 0) continue;
    doomed.clear();
    TrimLoop(loop, i, loop.x - ribbon_.ScrollPos(), ribbon_.ClientWidth(), slack, &doomed);
    for (const TrimmedFrame& frame : doomed) {
      DisplayFrameEntry& entry = *ribbon_.GetFrameEntry(frame.loop, frame.frame);
      entry.requested = false;
      entry.hasBitmap = false;
      entry.bitmap.reset();
    }
  }
}
