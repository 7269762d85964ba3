// The strip's structure: loops in now-playing order, each followed by its ad
// slot once two or more are shown (loop i at index 2 x i), and the handlers
// that keep it so as loops and frames come, change and go.
#include <algorithm>
#include <memory>

#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "data/share/LoopSharing.h"
#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/window/Input.h"
#include "player/CPlayerWndBase.h"
#include "player/CPlayerWndBaseInternal.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/interfaces/QVFrameManagerEventSource.h"
#include "shell/core/module/CPlayerModule.h"

namespace {

using player_wnd_base::Held;

// Shows the wait cursor while it lives.
class WaitCursor {
 public:
  // The destructor restores the previous cursor on whichever return is taken. Copying is ruled out
  // because a second owner would restore it twice.
  WaitCursor() : old_(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { ::SetCursor(old_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR old_;
};

CString LoopTitle(const CLoopItem& loop) {
  CString title;
  title.Format("%s - %s", loop.GetCaption().GetString(), loop.GetOwnerName().GetString());
  return title;
}

// Copies the ids out of an event's bag and releases the bag, so the caller must not use wParam
// afterwards. The outputs are written only when all required values are there; the playing state
// is required only for frame events.
bool ReadIds(WPARAM wParam,
             bool frame,
             const char* event,
             DWORD* loopId,
             DWORD* frameId,
             DWORD* playing) {
  auto* bag = reinterpret_cast<CPropertyBag*>(wParam);
  if (!bag) {
    GetLogger()->Error("%s came without its values; ignored", event);
    return false;
  }
  const auto* loop = static_cast<const DWORD*>(bag->GetValue(QVBagKey::LoopId));
  const auto* frameValue = static_cast<const DWORD*>(bag->GetValue(QVBagKey::FrameId));
  const auto* isPlaying = static_cast<const DWORD*>(bag->GetValue(QVBagKey::IsPlaying));
  const bool complete = loop && (!frame || (frameValue && isPlaying));
  if (complete) {
    *loopId = *loop;
    if (frameId && frameValue) *frameId = *frameValue;
    if (playing && isPlaying) *playing = *isPlaying;
  }
  // Comes after the copying, because the values are read through pointers obtained from the bag.
  bag->Release();
  if (!complete) GetLogger()->Error("%s came without the values it needs; ignored", event);
  return complete;
}

// Passes a frame event on to the first frame manager, but only for the loop chosen for the screen
// saver. Id 0 is refused first, so it cannot match a setting of 0.
void ForwardFrame(bool thumbnail, DWORD loopId, DWORD frameId, DWORD playing) {
  CPlayerModule* module = CPlayerModule::Instance();
  if (!module || !module->m_firstFrameManager || loopId == 0 || loopId != GetScreenSaverLoopId())
    return;
  if (thumbnail) {
    module->m_firstFrameManager->OnFrameThumbnailUpdated(loopId, frameId,
                                                         static_cast<long>(playing));
  } else {
    module->m_firstFrameManager->OnFrameUpdated(loopId, frameId, static_cast<long>(playing));
  }
}

// Fills in the fields taken from the record but leaves data alone; the caller decides whether the
// entry copies the record or takes it over.
void FillFrameEntry(const CFrameItem& frame, DisplayFrame* entry) {
  entry->loopId = static_cast<int>(frame.GetLoopId());
  entry->frameId = static_cast<int>(frame.GetLocalId());
  entry->caption = frame.GetCaption();
  entry->imagePath = frame.GetThumbImagePath();
  entry->value1 = static_cast<int>(frame.GetLastUpdateDate());
  entry->value2 = frame.IsMyFrame() ? 1 : 0;
  entry->flags = HasFrameClickAction(frame) ? kFrameClickAction : 0;
}

// The entry of a record just read for the strip, which takes the record over
// from the array instead of copying it.
void TakeFrameEntry(CFrameArray& frames, int index, DisplayFrame* entry) {
  CFrameItem* record = frames.GetAt(index);
  // Emptying the slot leaves the entry as the sole owner; otherwise the array would still hold a
  // record the entry is going to destroy. The index must hold a record, which the callers check
  // first.
  frames.SetAt(index, nullptr);
  FillFrameEntry(*record, entry);
  // The record is released through Destroy, so the default delete of shared_ptr must not be used.
  entry->data = std::shared_ptr<CFrameItem>(record, [](CFrameItem* item) { item->Destroy(); });
}

}  // namespace

// The entry gets its own copy of the record, so later changes to the caller's loop do not reach
// the strip.
bool CPlayerWndBase::BuildLoopEntry(const std::shared_ptr<CLoopItem>& loop, DisplayLoop* entry) {
  if (!loop || !entry) return false;
  entry->id = static_cast<int>(loop->GetLocalId());
  entry->caption = LoopTitle(*loop);
  entry->owner = entry->caption;
  entry->flags = loop->GetLoopType() == 1 ? kLoopReorderable : 0;
  entry->type = loop->GetLoopType();
  entry->data = std::make_shared<CLoopItem>(*loop);
  return true;
}

bool CPlayerWndBase::BuildFrameEntry(const std::shared_ptr<CFrameItem>& frame,
                                     DisplayFrame* entry,
                                     bool fetchThumbnail) {
  if (!frame || !entry) return false;
  return BuildFrameEntryFrom(*frame, entry, fetchThumbnail);
}

bool CPlayerWndBase::BuildFrameEntryFrom(const CFrameItem& record,
                                         DisplayFrame* entry,
                                         bool fetchThumbnail) {
  FillFrameEntry(record, entry);
  // A failed fetch is shown to the user, but the entry is still built, without a picture, and the
  // result stays true.
  if (entry->imagePath.IsEmpty() && fetchThumbnail) {
    CString path;
    if (m_pDataServer->GetThumbnailImage(record.GetLoopId(), record.GetLocalId(), path)) {
      entry->imagePath = path;
    } else {
      ShowError();
    }
  }
  // Copied because the caller keeps its record, unlike in TakeFrameEntry.
  entry->data = std::make_shared<CFrameItem>(record);
  return true;
}

// Puts an ad slot right behind the loop at index, with one ad frame that is still searching. The
// slot carries a copy of the loop's record, from which the ad handlers take id and keywords.
void CPlayerWndBase::InsertAdSlot(int index, const CLoopItem& loop) {
  if (!m_pDisplayCtrl) return;
  DisplayLoop slot;
  slot.id = 0;
  slot.flags = kLoopAdSlot;
  slot.type = 1;
  slot.data = std::make_shared<CLoopItem>(loop);
  const int at = m_pDisplayCtrl->InsertLoop(index + 1, slot, false, true);
  if (at < 0) return;
  DisplayFrame ad;
  ad.flags = kFrameSearching | kFrameClickAction;
  ad.data = std::make_shared<CFrameItem>();
  // Keeps the ad frame at a ratio of 180 to 144: an area 144 high gives 180, one 216 high gives
  // 270.
  const int width = static_cast<int>(FrameAreaHeight() / 144.0 * 180.0);
  m_pDisplayCtrl->InsertFrame(at, 0, ad, width, false);
}

// Without a control the height is 144, so callers can calculate with it before the strip exists.
int CPlayerWndBase::FrameAreaHeight() const {
  return m_pDisplayCtrl ? m_pDisplayCtrl->GetFrameAreaHeight() : 144;
}

// Orders a loop's frames by their records' order numbers, then lays them out again and repaints.
// The positions come from the order, so the layout has to follow the sort, and frame indexes held
// from before may be stale.
void CPlayerWndBase::SortLoopFrames(int loopIndex) {
  // A frame without its record counts as the smaller one.
  m_pDisplayCtrl->SortLoopFrames(loopIndex, [](const DisplayFrame& a, const DisplayFrame& b) {
    const CFrameItem* left = Held<CFrameItem>(a.data);
    const CFrameItem* right = Held<CFrameItem>(b.data);
    // Two entries without records compare as equal, which the sort needs for a consistent order.
    if (!left || !right) return left == nullptr && right != nullptr;
    return left->GetOrderNum() < right->GetOrderNum();
  });
  m_pDisplayCtrl->LayoutLoopFrames(loopIndex);
  InvalidateRect(m_pDisplayCtrl->m_hWnd, nullptr, FALSE);
}

// Loads the frames of a loop that is already in the strip. The position given to each insert is
// provisional, because the sort at the end sets the final order.
bool CPlayerWndBase::FillLoopFrames(int loopIndex, DWORD loopId, bool appendAtEnd) {
  CFrameArray frames;
  if (!m_pDataServer->GetAllFramesForLoop(loopId, frames)) {
    ShowError();
    return false;
  }
  for (int j = 0; j < frames.GetCount(); ++j) {
    if (!frames.GetAt(j)) continue;
    DisplayFrame entry;
    TakeFrameEntry(frames, j, &entry);
    int width;
    {
      std::lock_guard lock(m_stripLock);
      // Reads the record through the entry, since TakeFrameEntry has emptied its place in the
      // array. The lock covers only the measuring and is released before the insert.
      width = GetFrameDisplayWidth(*Held<CFrameItem>(entry.data), loopIndex, true);
    }
    m_pDisplayCtrl->InsertFrame(loopIndex, appendAtEnd ? -1 : j, entry, width, false);
  }
  SortLoopFrames(loopIndex);
  return true;
}

// Inserts a loop together with its frames and returns its index, or a negative value on failure.
// The loop must not be null.
int CPlayerWndBase::InsertLoopWithFrames(int index, const std::shared_ptr<CLoopItem>& loop) {
  DisplayLoop entry;
  BuildLoopEntry(loop, &entry);
  CFrameArray frames;
  // Read before the loop is inserted, so a failed read leaves the strip unchanged. FillLoopFrames,
  // in contrast, works on a loop that is already there.
  if (!m_pDataServer->GetAllFramesForLoop(loop->GetLocalId(), frames)) {
    ShowError();
    return -1;
  }
  const int at = m_pDisplayCtrl->InsertLoop(index, entry, frames.GetCount() == 0, true);
  if (at < 0) return at;
  for (int j = 0; j < frames.GetCount(); ++j) {
    if (!frames.GetAt(j)) continue;
    DisplayFrame frameEntry;
    TakeFrameEntry(frames, j, &frameEntry);
    int width;
    {
      std::lock_guard lock(m_stripLock);
      width = GetFrameDisplayWidth(*Held<CFrameItem>(frameEntry.data), at, true);
    }
    m_pDisplayCtrl->InsertFrame(at, j, frameEntry, width, false);
  }
  SortLoopFrames(at);
  return at;
}

// Fills the strip from the now-playing list. Keeping the view is switched off for the bulk insert
// and back on before the loader starts.
void CPlayerWndBase::LoadNowPlayingLoops() {
  if (!m_pDisplayCtrl) return;
  WaitCursor wait;
  CLoopArray loops;
  if (!m_pDataServer->GetNowPlayingLoops(loops)) {
    ShowError();
    return;
  }
  m_pDisplayCtrl->SetKeepView(false);
  const int count = loops.GetCount();
  for (int i = 0; i < count; ++i) {
    const CLoopItem* record = loops.GetAt(i);
    if (!record) continue;
    auto loop = std::make_shared<CLoopItem>(*record);
    // Each earlier loop takes two places, itself and its ad slot: the loops go to 0, 2 and 4, the
    // slots to 1, 3 and 5.
    const int at = InsertLoopWithFrames(2 * i, loop);
    if (at < 0) continue;
    // A single loop gets no slot; EnsureFirstAdSlot adds it when a second loop arrives.
    if (count > 1) InsertAdSlot(at, *loop);
  }
  m_pDisplayCtrl->SetKeepView(true);
  m_pDisplayCtrl->StartLoader();
}

// Gives a lone loop the ad slot it has done without. This has to happen before a second loop goes
// in: [A] becomes [A, ad], and B then goes to index 2. With any other number of entries it does
// nothing.
void CPlayerWndBase::EnsureFirstAdSlot() {
  if (m_pDisplayCtrl->GetLoopCount() != 1) return;
  DisplayLoop first;
  if (m_pDisplayCtrl->GetLoopAt(0, &first) != 1) return;
  auto loop = std::make_shared<CLoopItem>();
  // A failed read is passed over without a message, and the loop stays without a slot.
  if (m_pDataServer->GetLoopById(static_cast<DWORD>(first.id), loop)) InsertAdSlot(0, *loop);
}

// Inserts a loop and its ad slot but not its frames, and returns the loop's index. It goes to the
// place remembered for a pending join, or else to the end.
int CPlayerWndBase::PlaceNewLoop(const std::shared_ptr<CLoopItem>& loop, bool startSlides) {
  EnsureFirstAdSlot();
  int position = TakePendingJoinPosition(loop->GetLoopId());
  // Counted after EnsureFirstAdSlot, so the end lies behind the slot that call may have added.
  if (position < 0) position = m_pDisplayCtrl->GetLoopCount();
  DisplayLoop entry;
  BuildLoopEntry(loop, &entry);
  const int at = m_pDisplayCtrl->InsertLoop(position, entry, true, startSlides);
  // The first loop in an empty strip makes the count 1 and gets no slot.
  if (at >= 0 && m_pDisplayCtrl->GetLoopCount() >= 2) InsertAdSlot(at, *loop);
  return at;
}

// Adds the loop without loading its frames.
void CPlayerWndBase::AddLoopToStrip(DWORD loopId, int scrollMode, bool startSlides) {
  if (!m_pDisplayCtrl) return;
  auto loop = std::make_shared<CLoopItem>();
  if (!m_pDataServer->GetLoopById(loopId, loop)) {
    ShowError();
    return;
  }
  const int at = PlaceNewLoop(loop, startSlides);
  if (at < 0) return;
  m_pDisplayCtrl->ScrollToFrame(at, 0, scrollMode, -1);
  InvalidateRect(m_pDisplayCtrl->m_hWnd, nullptr, FALSE);
}

// Gives the place for a loop whose join was started beside another loop, or -1 if there is none.
// The note is erased even when the anchor loop has left the strip, so it is used once at most.
int CPlayerWndBase::TakePendingJoinPosition(DWORD serviceLoopId) {
  auto found = m_pendingJoins.find(serviceLoopId);
  if (found == m_pendingJoins.end()) return -1;
  const DWORD anchor = found->second;
  m_pendingJoins.erase(found);
  if (!m_pDisplayCtrl) return -1;
  const int index = m_pDisplayCtrl->FindLoop(static_cast<int>(anchor), nullptr);
  // Steps over the anchor and its ad slot: an anchor at index 2 puts the new loop at 4.
  return index < 0 ? -1 : index + 2;
}

// Brings the player up and shows the loop. One already in the strip is only centred; a new one is
// placed, scrolled to and then filled with its frames.
LRESULT CPlayerWndBase::OnLoopDisplayed(UINT, WPARAM wParam, LPARAM, BOOL&) {
  DWORD loopId = 0;
  if (!ReadIds(wParam, false, QVEvent::LoopDisplayed, &loopId, nullptr, nullptr)) return 0;
  if (m_hWndBase && IsWindow(m_hWndBase)) SendMessage(m_hWndBase, kMsgShowPlayer, 0, 0);
  if (!m_pDisplayCtrl) return 0;
  const int shown = m_pDisplayCtrl->FindLoop(static_cast<int>(loopId), nullptr);
  if (shown >= 0) {
    m_pDisplayCtrl->CenterOnLoop(shown);
    return 0;
  }
  auto loop = std::make_shared<CLoopItem>();
  if (!m_pDataServer->GetLoopById(loopId, loop)) {
    ShowError();
    return 0;
  }
  const int at = PlaceNewLoop(loop, true);
  if (at < 0) return 0;
  m_pDisplayCtrl->ScrollToFrame(at, 0, 3, -1);
  FillLoopFrames(at, loopId, false);
  InvalidateRect(m_pDisplayCtrl->m_hWnd, nullptr, FALSE);
  return 0;
}

// Removes a loop and its ad slot and keeps the rule that a lone loop has none. Taking A out of [A,
// ad, B, ad] leaves [ad, B, ad], then [B, ad], then [B]. With three loops the count goes from 6 to
// 4 and the last step is skipped.
void CPlayerWndBase::TakeOutLoopAt(int index) {
  m_pDisplayCtrl->RemoveLoopAt(index);
  // The slot has moved up into the removed loop's place, hence the same index again.
  if (m_pDisplayCtrl->GetLoopCount() >= 3) m_pDisplayCtrl->RemoveLoopAt(index);
  // One loop left: no ad slot beside it.
  if (m_pDisplayCtrl->GetLoopCount() == 2) m_pDisplayCtrl->RemoveLoopAt(1);
}

void CPlayerWndBase::RemoveLoop(DWORD loopId) {
  if (!m_pDisplayCtrl) return;
  const int index = m_pDisplayCtrl->FindLoop(static_cast<int>(loopId), nullptr);
  if (index < 0) return;
  TakeOutLoopAt(index);
  InvalidateRect(m_pDisplayCtrl->m_hWnd, nullptr, FALSE);
}

// Brings the strip in line with a loop's playing state: a shown loop that stopped is taken out, a
// shown one that plays is refreshed, and a playing one not yet shown is inserted. The bag is read
// here because ReadIds does not insist on the playing state for loop events.
LRESULT CPlayerWndBase::OnLoopUpdated(UINT, WPARAM wParam, LPARAM, BOOL&) {
  auto* bag = reinterpret_cast<CPropertyBag*>(wParam);
  DWORD loopId = 0, playing = 0;
  bool complete = false;
  if (bag) {
    const auto* loop = static_cast<const DWORD*>(bag->GetValue(QVBagKey::LoopId));
    const auto* isPlaying = static_cast<const DWORD*>(bag->GetValue(QVBagKey::IsPlaying));
    complete = loop && isPlaying;
    if (complete) {
      loopId = *loop;
      playing = *isPlaying;
    }
    // Released whether or not the values were complete; both have been copied by now.
    bag->Release();
  }
  if (!complete) {
    GetLogger()->Error("%s came without the values it needs; ignored", QVEvent::LoopUpdated);
    return 0;
  }
  if (!m_pDisplayCtrl) return 0;
  const int shown = m_pDisplayCtrl->FindLoop(static_cast<int>(loopId), nullptr);
  if (shown >= 0 && playing == 0) {
    TakeOutLoopAt(shown);
    InvalidateRect(m_pDisplayCtrl->m_hWnd, nullptr, FALSE);
    return 0;
  }
  if (shown < 0 && playing == 0) return 0;
  auto loop = std::make_shared<CLoopItem>();
  if (!m_pDataServer->GetLoopById(loopId, loop)) {
    ShowError();
    return 0;
  }
  if (shown >= 0) {
    DisplayLoop entry;
    if (m_pDisplayCtrl->GetLoopAt(shown, &entry) != 1) return 0;
    entry.caption = LoopTitle(*loop);
    entry.owner = entry.caption;
    entry.id = static_cast<int>(loop->GetLocalId());
    entry.flags = loop->GetLoopType() == 1 ? kLoopReorderable : 0;
    if (CLoopItem* held = Held<CLoopItem>(entry.data)) {
      // Updated in place, so pointers obtained from FindLoop stay valid and see the new values.
      held->CopyFrom(*loop);
    } else {
      entry.data = std::make_shared<CLoopItem>(*loop);
    }
    m_pDisplayCtrl->SetLoopAt(shown, entry);
    return 0;
  }
  CLoopArray loops;
  if (!m_pDataServer->GetNowPlayingLoops(loops)) {
    ShowError();
    return 0;
  }
  // The new loop belongs at the first place where strip and now-playing list differ. If A, B, C
  // are playing and the strip is [A, ad, C, ad], index 2 holds C instead of B, so position is 1
  // and B goes to index 2.
  int position = -1;
  for (int i = 0; i < loops.GetCount(); ++i) {
    DisplayLoop at;
    const CLoopItem* playingLoop = loops.GetAt(i);
    if (!playingLoop) continue;
    if (m_pDisplayCtrl->GetLoopAt(2 * i, &at) != 1 ||
        at.id != static_cast<int>(playingLoop->GetLocalId())) {
      position = i;
      break;
    }
  }
  // The strip already matches the list, so there is nothing to insert.
  if (position < 0) return 0;
  // Taken before the insert: if anything was shown, there are now at least two loops and the new
  // one needs an ad slot.
  const bool hadEntries = m_pDisplayCtrl->GetLoopCount() > 0;
  // Has to come before the insert, while the count is still 1. With C alone and A new in front of
  // it, the result is [A, ad, C, ad].
  EnsureFirstAdSlot();
  m_pDisplayCtrl->SetKeepView(false);
  DisplayLoop entry;
  BuildLoopEntry(loop, &entry);
  const int at = m_pDisplayCtrl->InsertLoop(2 * position, entry, true, true);
  if (at >= 0) {
    if (hadEntries) InsertAdSlot(at, *loop);
    m_pDisplayCtrl->ScrollToFrame(at, 0, 4, -1);
    FillLoopFrames(at, loopId, true);
  }
  m_pDisplayCtrl->SetKeepView(true);
  InvalidateRect(m_pDisplayCtrl->m_hWnd, nullptr, FALSE);
  return 0;
}

// Adds one frame to a loop that is in the strip. A frame already there is not added twice, only
// scrolled to if a scroll mode was given.
void CPlayerWndBase::AddFrameToStrip(DWORD loopId, DWORD frameId, int scrollMode) {
  if (!m_pDisplayCtrl) return;
  DisplayLoopEntry* loopEntry = nullptr;
  const int loopIndex = m_pDisplayCtrl->FindLoopEntry(static_cast<int>(loopId), &loopEntry);
  if (loopIndex < 0 || !loopEntry) return;
  const int existing = m_pDisplayCtrl->FindFrame(loopIndex, static_cast<int>(frameId), nullptr);
  if (existing >= 0) {
    if (scrollMode != -1)
      m_pDisplayCtrl->ScrollToFrame(loopIndex, existing, scrollMode, m_dropPoint);
    return;
  }
  auto frame = std::make_shared<CFrameItem>();
  if (!m_pDataServer->GetFrameById(loopId, frameId, frame)) {
    GetLogger()->Info("Frame %u of loop %u is gone; not added to the strip", frameId, loopId);
    return;
  }
  // With fewer than four frames the new one is measured on the spot instead of getting a
  // placeholder width first.
  const bool fewFrames = m_pDisplayCtrl->GetFrameCount(loopIndex) < 4;
  const bool ownLoop = loopEntry->type == 1;
  DisplayFrame entry;
  // No thumbnail is fetched here; GetFrameDisplayWidth gets or queues it if the record has no
  // path.
  BuildFrameEntry(frame, &entry, false);
  int width;
  {
    std::lock_guard lock(m_stripLock);
    width = GetFrameDisplayWidth(*frame, loopIndex, !fewFrames);
  }
  int inserted = m_pDisplayCtrl->InsertFrame(loopIndex, -1, entry, width, fewFrames);
  if (inserted < 0) return;
  SortLoopFrames(loopIndex);
  InvalidateRect(m_pDisplayCtrl->m_hWnd, nullptr, FALSE);
  if (scrollMode == -1 || !m_scrollAfterImport) return;
  // The sort may have moved the new frame, so in a loop of type 1 its index is looked up again by
  // id.
  if (ownLoop) inserted = m_pDisplayCtrl->FindFrame(loopIndex, static_cast<int>(frameId), nullptr);
  m_pDisplayCtrl->ScrollToFrame(loopIndex, inserted, scrollMode, m_dropPoint);
  // One scroll per import: this and the drop point are reset, so the next frame added does not
  // move the view again.
  m_scrollAfterImport = false;
  m_dropPoint = -1;
}

// Refreshes a frame's entry from the service. The event is forwarded before the strip is looked
// at, because the first frame manager needs it even when there is no control or the frame is not
// playing.
LRESULT CPlayerWndBase::OnFrameUpdated(UINT, WPARAM wParam, LPARAM, BOOL&) {
  DWORD loopId = 0, frameId = 0, playing = 0;
  if (!ReadIds(wParam, true, QVEvent::FrameUpdated, &loopId, &frameId, &playing)) return 0;
  ForwardFrame(false, loopId, frameId, playing);
  if (!m_pDisplayCtrl || playing == 0) return 0;
  const int loopIndex = m_pDisplayCtrl->FindLoop(static_cast<int>(loopId), nullptr);
  if (loopIndex < 0) return 0;
  auto frame = std::make_shared<CFrameItem>();
  if (!m_pDataServer->GetFrameById(loopId, frameId, frame)) {
    GetLogger()->Info("Frame %u of loop %u is gone; its entry stays as it was", frameId, loopId);
    return 0;
  }
  DisplayFrame entry;
  const int frameIndex = m_pDisplayCtrl->FindFrame(loopIndex, static_cast<int>(frameId), &entry);
  if (frameIndex < 0) return 0;
  CString path;
  if (!m_pDataServer->GetThumbnailImage(loopId, frameId, path)) {
    ShowError();
    // The other fields are still updated when the thumbnail cannot be fetched; the entry just
    // loses its picture path.
    path.Empty();
  }
  CFrameItem* held = Held<CFrameItem>(entry.data);
  if (!held) return 0;
  entry.imagePath = path;
  entry.loopId = static_cast<int>(frame->GetLoopId());
  entry.frameId = static_cast<int>(frame->GetLocalId());
  entry.caption = frame->GetCaption();
  // Set anew, not added to, so an earlier kFrameNoImage is cleared and the new picture gets its
  // chance.
  entry.flags = HasFrameClickAction(*frame) ? kFrameClickAction : 0;
  // The strip shares this record. It has to be current before the sort below, which reads the
  // order number from it.
  held->CopyFrom(*frame);
  m_pDisplayCtrl->UpdateFrame(loopIndex, frameIndex, entry, false, false);
  SortLoopFrames(loopIndex);
  return 0;
}

// Replaces only a frame's picture path; caption, record and order stay as they are, so no sort
// follows.
LRESULT CPlayerWndBase::OnFrameThumbnailUpdated(UINT, WPARAM wParam, LPARAM, BOOL&) {
  DWORD loopId = 0, frameId = 0, playing = 0;
  if (!ReadIds(wParam, true, QVEvent::FrameThumbnailUpdated, &loopId, &frameId, &playing)) return 0;
  ForwardFrame(true, loopId, frameId, playing);
  if (!m_pDisplayCtrl || playing == 0) return 0;
  const int loopIndex = m_pDisplayCtrl->FindLoop(static_cast<int>(loopId), nullptr);
  if (loopIndex < 0) return 0;
  DisplayFrame entry;
  const int frameIndex = m_pDisplayCtrl->FindFrame(loopIndex, static_cast<int>(frameId), &entry);
  CString path = entry.imagePath;
  if (!m_pDataServer->GetThumbnailImage(loopId, frameId, path)) {
    // On failure the entry keeps its old picture, while OnFrameUpdated blanks it.
    ShowError();
    return 0;
  }
  if (frameIndex < 0) return 0;
  entry.imagePath = path;
  m_pDisplayCtrl->UpdateFrame(loopIndex, frameIndex, entry, true, true);
  return 0;
}
