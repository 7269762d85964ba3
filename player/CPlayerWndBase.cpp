// The base's life cycle and its event table: what each data event does to
// the strip and what it tells the screen saver's automation instances.
#include "player/CPlayerWndBase.h"

#include <memory>

#include "data/model/CLoopItem.h"
#include "foundation/MessageBox.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "organizer/CMessagesDlg.h"
#include "platform/window/Geometry.h"
#include "platform/window/Input.h"
#include "platform/window/Monitors.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/messages/CMessageList.h"
#include "shell/core/interfaces/QVFrameManagerEventSource.h"
#include "shell/core/interfaces/QVLoopManagerEventSource.h"
#include "shell/core/module/CPlayerModule.h"
#include "studio/CQVLoopViewerDlg.h"

namespace {

// Pairs an event name with the window message it is to arrive as. The message must also have its
// line in PLAYER_WND_BASE_MSG_MAP, or no handler of the base runs for it.
struct EventSubscription {
  const char* name;
  UINT message;
};

// In the order Initialize subscribes them.
constexpr EventSubscription kAllEvents[] = {
    {QVEvent::LoopCreated, kMsgLoopCreated},
    {QVEvent::LoopUpdated, kMsgLoopUpdated},
    {QVEvent::LoopOwnershipUpdated, kMsgLoopOwnershipUpdated},
    {QVEvent::LoopRemoved, kMsgLoopRemoved},
    {QVEvent::RemoteLoopRemoved, kMsgRemoteLoopRemoved},
    {QVEvent::LoopSubscribed, kMsgLoopSubscribed},
    {QVEvent::LoopDisplayed, kMsgLoopDisplayed},
    {QVEvent::NewMessageThreshold, kMsgNewMessageThreshold},
    {QVEvent::NewMessage, kMsgNewMessage},
    {QVEvent::FrameCreated, kMsgFrameCreated},
    {QVEvent::FrameUpdated, kMsgFrameUpdated},
    {QVEvent::FrameRemoved, kMsgFrameRemoved},
    {QVEvent::FrameAdded, kMsgFrameAdded},
    {QVEvent::FrameThumbnailUpdated, kMsgFrameThumbnailUpdated},
};

// What a window without a strip still listens to. The messages are the same as in kAllEvents, so
// one message map serves both ways of attaching.
constexpr EventSubscription kMessageEvents[] = {
    {QVEvent::LoopSubscribed, kMsgLoopSubscribed},
    {QVEvent::LoopDisplayed, kMsgLoopDisplayed},
    {QVEvent::NewMessageThreshold, kMsgNewMessageThreshold},
    {QVEvent::NewMessage, kMsgNewMessage},
};

// The rest of kAllEvents: these ten and the four of kMessageEvents make up its fourteen. A new
// event belongs in kAllEvents and in one of the two smaller tables, or UnsubscribeEvents(false)
// will keep or drop the wrong ones.
constexpr const char* kDataEvents[] = {
    QVEvent::LoopCreated,           QVEvent::LoopUpdated,       QVEvent::LoopOwnershipUpdated,
    QVEvent::LoopRemoved,           QVEvent::RemoteLoopRemoved, QVEvent::FrameCreated,
    QVEvent::FrameUpdated,          QVEvent::FrameRemoved,      QVEvent::FrameAdded,
    QVEvent::FrameThumbnailUpdated,
};

// Bits, so that a handler can combine them: kLoop | kPlaying is 5.
enum Needs { kLoop = 1, kFrame = 2, kPlaying = 4 };

// Copies that outlive the bag. A key that was absent and not asked for leaves its 0.
struct BagValues {
  DWORD loop = 0;
  DWORD frame = 0;
  DWORD playing = 0;
};

// Reads the keys `needs` names and releases the bag whatever it holds; false
// (one log line) when a key is missing.
bool TakeBag(WPARAM wParam, int needs, const char* event, BagValues* out) {
  auto* bag = reinterpret_cast<CPropertyBag*>(wParam);
  if (!bag) {
    GetLogger()->Error("%s came without its values; ignored", event);
    return false;
  }
  const auto* loop = static_cast<const DWORD*>(bag->GetValue(QVBagKey::LoopId));
  const auto* frame = static_cast<const DWORD*>(bag->GetValue(QVBagKey::FrameId));
  const auto* playing = static_cast<const DWORD*>(bag->GetValue(QVBagKey::IsPlaying));
  // A key counts only when its bit is set. With needs 5 (loop and playing) a bag without a frame
  // id passes, while one without the playing flag fails and leaves `out` untouched.
  const bool complete = (!(needs & kLoop) || loop) && (!(needs & kFrame) || frame) &&
                        (!(needs & kPlaying) || playing);
  if (complete) {
    if (loop) out->loop = *loop;
    if (frame) out->frame = *frame;
    if (playing) out->playing = *playing;
  }
  // The pointers read above belong to the bag, so the values have to be copied before this
  // release. From here on only `complete` and `out` may be used.
  bag->Release();
  if (!complete) GetLogger()->Error("%s came without the values it needs; ignored", event);
  return complete;
}

// 0 is what the removal handlers store to clear the setting. Without the first test an event with
// loop id 0 would match whenever no screen-saver loop is set.
bool IsScreenSaverLoop(DWORD loopId) {
  return loopId != 0 && loopId == GetScreenSaverLoopId();
}

CPlayerModule* Module() {
  return CPlayerModule::Instance();
}

enum FrameForward { kAdded, kRemoved, kUpdated, kThumbnailUpdated };

// Every attached base by its window.
std::mutex g_attachedBasesLock;
// Does not lock by itself: callers hold g_attachedBasesLock for as long as they use the map or an
// iterator into it.
std::map<HWND, CPlayerWndBase*>& AttachedBases() {
  static std::map<HWND, CPlayerWndBase*> attached;
  return attached;
}

// Removes by base rather than by window, so a base that moves to another window leaves no entry
// behind under the old one. With a null window it only removes.
void RecordAttachedBase(HWND hwnd, CPlayerWndBase* base) {
  std::lock_guard lock(g_attachedBasesLock);
  auto& attached = AttachedBases();
  std::erase_if(attached, [base](const auto& entry) { return entry.second == base; });
  if (hwnd) attached[hwnd] = base;
}

}  // namespace

// The lock covers the lookup only. The pointer is not owned and is good only until the base is
// destroyed.
CPlayerWndBase* CPlayerWndBase::FromWindow(HWND hwnd) {
  std::lock_guard lock(g_attachedBasesLock);
  const auto found = AttachedBases().find(hwnd);
  return found == AttachedBases().end() ? nullptr : found->second;
}

CPlayerWndBase::CPlayerWndBase() : m_pDataServer(CDataServer::Instance()) {}

// The base leaves the window table first, so FromWindow cannot hand it out while its parts are
// being taken down.
CPlayerWndBase::~CPlayerWndBase() {
  RecordAttachedBase(nullptr, this);
  // During destruction virtual calls stop at this class, so a derived DisplayCtrlChanged is not
  // told of this drop. A derived window that needs the call runs DestroyChildren itself
  // beforehand.
  DestroyChildren(false);
  for (HICON* icon : {&m_hIconSmall, &m_hIconLarge, &m_hTrayIconNewMessages, &m_hTrayIcon}) {
    if (*icon) DestroyIcon(*icon);
    *icon = nullptr;
  }
  m_pendingJoins.clear();
}

// The handle is stored first because CreateDisplayCtrl takes its size from it and creates the
// control on it. The control is made before the subscriptions, so events that arrive through them
// find a strip to work on.
void CPlayerWndBase::Initialize(HWND hwnd) {
  m_hWndBase = hwnd;
  RecordAttachedBase(hwnd, this);
  CreateDisplayCtrl();
  for (const EventSubscription& event : kAllEvents)
    NotificationCenter::Instance()->Subscribe(hwnd, event.message, event.name);
  m_pFirstWorker = std::make_unique<CPlayerContainerWnd_Thread>(hwnd);
  m_pSecondWorker = std::make_unique<CPlayerContainerWnd_Thread>(hwnd);
  m_pSecondWorker->SetTakeFromFront(false);
}

// Makes neither control nor workers. The handlers cope with that by testing the pointers before
// they use them; Initialize or ReInitialize can add the strip later.
void CPlayerWndBase::SubscribeMessageEvents(HWND hwnd) {
  m_hWndBase = hwnd;
  RecordAttachedBase(hwnd, this);
  for (const EventSubscription& event : kMessageEvents)
    NotificationCenter::Instance()->Subscribe(hwnd, event.message, event.name);
}

void CPlayerWndBase::ReInitialize(HWND hwnd) {
  // Workers still there are joined first: their picture jobs write into the
  // control's prepared pictures.
  m_pFirstWorker.reset();
  m_pSecondWorker.reset();
  if (m_pDisplayCtrl) {
    // The handle may already be dead, since Windows destroys child windows together with their
    // parent.
    if (m_pDisplayCtrl->m_hWnd && IsWindow(m_pDisplayCtrl->m_hWnd))
      DestroyWindow(m_pDisplayCtrl->m_hWnd);
    m_pDisplayCtrl.reset();
    // Lets a derived window forget the old control before Initialize makes the next one.
    DisplayCtrlChanged();
  }
  Initialize(hwnd);
}

// Spans the client width from the top at a fixed height: a client area of 1024 by 600 gives a
// control of 1024 by 163.
void CPlayerWndBase::CreateDisplayCtrl() {
  RECT rect{0, 0, 0, 0};
  if (m_hWndBase) GetClientRect(m_hWndBase, &rect);
  rect.bottom = rect.top + kDisplayCtrlHeight;
  MakeDisplayCtrl(rect);
}

void CPlayerWndBase::MakeDisplayCtrl(const RECT& rect) {
  m_pDisplayCtrl = std::make_unique<CPlayerDisplayCtrl>();
  m_pDisplayCtrl->SetStyle(31);
  m_pDisplayCtrl->CreateCtrl(m_hWndBase, rect, kDisplayCtrlId);
  // The control gets the setting as it stands now. SetBackgroundMeasuring only stores its value,
  // so a later call does not reach a control that already exists.
  m_pDisplayCtrl->SetLoadImages(m_backgroundMeasuring);
  DisplayCtrlChanged();
}

// With `all` false the message events stay subscribed, so the window goes on hearing of subscribed
// loops and new messages without its strip.
void CPlayerWndBase::UnsubscribeEvents(bool all) {
  if (all) {
    NotificationCenter::Instance()->UnsubscribeWindow(m_hWndBase);
    return;
  }
  for (const char* event : kDataEvents)
    NotificationCenter::Instance()->Unsubscribe(m_hWndBase, event);
}

// Workers go first, even when there is no control, because their jobs may still be writing into
// its prepared pictures. A second call finds nothing left and does not announce another change.
void CPlayerWndBase::DestroyChildren(bool destroyWindow) {
  m_pFirstWorker.reset();
  m_pSecondWorker.reset();
  if (!m_pDisplayCtrl) return;
  if (destroyWindow && m_pDisplayCtrl->m_hWnd && IsWindow(m_pDisplayCtrl->m_hWnd)) {
    m_pDisplayCtrl->StopLoader();
    DestroyWindow(m_pDisplayCtrl->m_hWnd);
  }
  m_pDisplayCtrl.reset();
  DisplayCtrlChanged();
}

void CPlayerWndBase::ShowError() {
  ShowServerErrorMessage(MB_ICONEXCLAMATION, "");
}

// Drops the event unless it concerns the screen-saver loop and the module has a frame manager.
// `kind` is a FrameForward value, passed as int because that enum is local to this source file.
void CPlayerWndBase::ForwardFrameEvent(int kind, DWORD loopId, DWORD frameId, long playing) {
  CPlayerModule* module = Module();
  if (!module || !module->m_firstFrameManager || !IsScreenSaverLoop(loopId)) return;
  QVFrameManagerEventSource* source = module->m_firstFrameManager;
  switch (kind) {
    case kAdded:
      source->OnFrameAdded(loopId, frameId, playing);
      break;
    case kRemoved:
      source->OnFrameRemoved(loopId, frameId, playing);
      break;
    case kUpdated:
      source->OnFrameUpdated(loopId, frameId, playing);
      break;
    default:
      source->OnFrameThumbnailUpdated(loopId, frameId, playing);
      break;
  }
}

// TakeBag comes before the test for the control, here as in the other handlers, so the bag is
// released even when there is no strip.
LRESULT CPlayerWndBase::OnLoopCreated(UINT, WPARAM wParam, LPARAM, BOOL&) {
  BagValues bag;
  if (!TakeBag(wParam, kLoop, QVEvent::LoopCreated, &bag)) return 0;
  if (m_pDisplayCtrl) AddLoopToStrip(bag.loop, 4, false);
  return 0;
}

LRESULT CPlayerWndBase::OnLoopSubscribed(UINT, WPARAM wParam, LPARAM, BOOL&) {
  BagValues bag;
  if (!TakeBag(wParam, kLoop, QVEvent::LoopSubscribed, &bag)) return 0;
  // Sent rather than posted: whatever the window does in response is finished before the control
  // is tested below, so a control made meanwhile still receives the loop.
  if (m_hWndBase && IsWindow(m_hWndBase)) SendMessage(m_hWndBase, kMsgShowPlayer, 0, 0);
  if (!m_pDisplayCtrl) return 0;
  AddLoopToStrip(bag.loop, 3, true);
  BOOL handled = TRUE;
  BringToTop(kMsgBringToTop, 0, 0, handled);
  AfterLoopSubscribed();
  return 0;
}

LRESULT CPlayerWndBase::OnLoopRemoved(UINT, WPARAM wParam, LPARAM, BOOL&) {
  BagValues bag;
  if (!TakeBag(wParam, kLoop | kPlaying, QVEvent::LoopRemoved, &bag)) return 0;
  // The setting is cleared whether or not the loop was playing or a strip exists; only the strip's
  // part depends on those.
  if (IsScreenSaverLoop(bag.loop)) SetScreenSaverLoopId(0);
  if (m_pDisplayCtrl && bag.playing != 0) RemoveLoop(bag.loop);
  return 0;
}

LRESULT CPlayerWndBase::OnRemoteLoopRemoved(UINT, WPARAM wParam, LPARAM, BOOL&) {
  BagValues bag;
  if (!TakeBag(wParam, kLoop | kPlaying, QVEvent::RemoteLoopRemoved, &bag)) return 0;
  // The automation instance must be told before the setting is cleared, since the test reads that
  // setting. With loop 7 as screen saver, removing 7 is forwarded first and then stores 0; the
  // other way round nothing would be forwarded.
  CPlayerModule* module = Module();
  if (module && module->m_firstLoopManager && IsScreenSaverLoop(bag.loop))
    module->m_firstLoopManager->OnRemoteLoopRemoved(bag.loop, static_cast<long>(bag.playing));
  if (IsScreenSaverLoop(bag.loop)) SetScreenSaverLoopId(0);
  if (m_pDisplayCtrl && bag.playing != 0) RemoveLoop(bag.loop);
  return 0;
}

// Leaves the strip as it is. Only a loop of type 1 opens the viewer, and a loop that cannot be
// read shows the error box.
LRESULT CPlayerWndBase::OnLoopOwnershipUpdated(UINT, WPARAM wParam, LPARAM, BOOL&) {
  BagValues bag;
  if (!TakeBag(wParam, kLoop, QVEvent::LoopOwnershipUpdated, &bag)) return 0;
  if (!m_pDisplayCtrl) return 0;
  auto loop = std::make_shared<CLoopItem>();
  if (!m_pDataServer->GetLoopById(bag.loop, loop)) {
    ShowError();
    return 0;
  }
  if (loop->GetLoopType() == 1)
    CQVLoopViewerDlg::GetInstance()->OpenLoop(bag.loop, 0, CQVLoopViewerDlg::kViewThumbnails, 0);
  return 0;
}

LRESULT CPlayerWndBase::OnFrameCreated(UINT, WPARAM wParam, LPARAM, BOOL&) {
  BagValues bag;
  if (!TakeBag(wParam, kLoop | kFrame, QVEvent::FrameCreated, &bag)) return 0;
  ForwardFrameEvent(kAdded, bag.loop, bag.frame, 1);
  // A drop point of -1 means none is set; any other value selects scroll mode 5 instead of 4.
  if (m_pDisplayCtrl) AddFrameToStrip(bag.loop, bag.frame, m_dropPoint != -1 ? 5 : 4);
  return 0;
}

LRESULT CPlayerWndBase::OnFrameAdded(UINT, WPARAM wParam, LPARAM, BOOL&) {
  BagValues bag;
  if (!TakeBag(wParam, kLoop | kFrame | kPlaying, QVEvent::FrameAdded, &bag)) return 0;
  ForwardFrameEvent(kAdded, bag.loop, bag.frame, 1);
  if (m_pDisplayCtrl && bag.playing != 0) AddFrameToStrip(bag.loop, bag.frame, -1);
  return 0;
}

LRESULT CPlayerWndBase::OnFrameRemoved(UINT, WPARAM wParam, LPARAM, BOOL&) {
  BagValues bag;
  if (!TakeBag(wParam, kLoop | kFrame | kPlaying, QVEvent::FrameRemoved, &bag)) return 0;
  ForwardFrameEvent(kRemoved, bag.loop, bag.frame, static_cast<long>(bag.playing));
  if (!m_pDisplayCtrl || bag.playing == 0) return 0;
  // The event carries ids while the control works with strip indexes, so both are looked up
  // afresh. A loop or frame that is not on the strip ends the handler quietly.
  const int loopIndex = m_pDisplayCtrl->FindLoop(static_cast<int>(bag.loop), nullptr);
  if (loopIndex < 0) return 0;
  const int frameIndex = m_pDisplayCtrl->FindFrame(loopIndex, static_cast<int>(bag.frame), nullptr);
  if (frameIndex < 0) return 0;
  m_pDisplayCtrl->RemoveFrame(loopIndex, frameIndex);
  if (!m_pDisplayCtrl->IsPlaying()) InvalidateRect(m_pDisplayCtrl->m_hWnd, nullptr, FALSE);
  return 0;
}

LRESULT CPlayerWndBase::OnNewMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Serves both message events and needs no values, so it bypasses TakeBag, which would log a
  // missing bag and stop. The count comes from the message list, so the icon also changes back
  // once nothing is unread.
  if (auto* bag = reinterpret_cast<CPropertyBag*>(wParam)) bag->Release();
  const bool unread = CMessageList::Instance()->GetNumNewMessages() > 0;
  SetIcon(unread ? m_hTrayIconNewMessages : m_hTrayIcon);
  SetTooltipText(BuildTrayTooltip().GetString());
  return 0;
}

// Marks the dragged loop as busy on the first worker until OnFrameDragEnd resets it to -1.
LRESULT CPlayerWndBase::OnFrameDragStart(int, NMHDR* header, BOOL&) {
  const auto* note = reinterpret_cast<const DisplayNotify*>(header);
  if (m_pFirstWorker) m_pFirstWorker->SetBusyLoop(note->loop);
  return 0;
}

LRESULT CPlayerWndBase::OnFrameDragEnd(int, NMHDR*, BOOL&) {
  if (m_pFirstWorker) m_pFirstWorker->SetBusyLoop(-1);
  return 0;
}

LRESULT CPlayerWndBase::BringToTop(UINT, WPARAM, LPARAM, BOOL&) {
  // A disabled window, such as the owner of an open modal dialog, is left where it is.
  // SWP_NOACTIVATE keeps the focus where the user has it, unlike OnShowMessages, which answers a
  // command and takes the foreground.
  if (m_hWndBase && IsWindowEnabled(m_hWndBase))
    SetWindowPos(m_hWndBase, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return 0;
}

LRESULT CPlayerWndBase::OnShowMessages(WORD, WORD, HWND, BOOL&) {
  CMessagesDlg* messages = CMessagesDlg::Instance();
  messages->ShowDialog();
  HWND window = messages->GetHwnd();
  if (!window) return 0;
  ShowWindow(window, SW_SHOW);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(window);
  return 0;
}

LRESULT CPlayerWndBase::OnTrayExit(WORD, WORD, HWND, BOOL&) {
  // Posted, so this command handler returns before the window deals with the exit.
  if (m_hWndBase) PostMessage(m_hWndBase, kMsgExitPlayer, 1, 0);
  return 0;
}

LRESULT CPlayerWndBase::OnSettingChange(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == SPI_SETWORKAREA) AddPendingIcon();
  // Clearing `handled` lets the message go on to further handling, since other settings than the
  // work area arrive here too.
  handled = FALSE;
  return 0;
}
