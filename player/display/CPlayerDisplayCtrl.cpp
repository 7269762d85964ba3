// Life, timers, keys, playback and notifications of the display control.
#include "player/display/CPlayerDisplayCtrl.h"

#include <utility>

#include "platform/controls/CommonControls.h"
#include "platform/window/Input.h"
#include "player/display/CPlayerDisplayCtrlInternal.h"

namespace {

constexpr UINT_PTR kSlideTimer = 1;

}  // namespace

CPlayerDisplayCtrl::CPlayerDisplayCtrl()
    : ribbon_([this](const CString& text) { return MeasureTitle(text); }),
      buttons_(std::make_unique<ButtonSet>()) {
  // Gives GetPauseTime a real tick count even before the first pause.
  pauseTime_ = GetTickCount();
}

CPlayerDisplayCtrl::~CPlayerDisplayCtrl() {
  // The trimmer thread must end first, because it works on the ribbon that is emptied below.
  StopLoader();
  // Destroying the window here, while the members still exist, lets OnDestroy stop the timers and
  // the tooltip on a whole object.
  if (m_hWnd) ::DestroyWindow(m_hWnd);
  {
    std::lock_guard lock(lock_);
    ribbon_.RemoveAllLoops();
  }
  DropBackBuffer();
  for (HFONT* font : {&titleFont_, &hintFont_, &addressFont_, &buttonHintFont_}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
}

HWND CPlayerDisplayCtrl::CreateCtrl(HWND parent, const RECT& rect, UINT id) {
  return Create(parent, rect, nullptr, WS_CHILD | WS_VISIBLE, 0, id);
}

LRESULT CPlayerDisplayCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  handCursor_ = LoadCursor(nullptr, IDC_HAND);
  LoadFonts();
  buttons_->Load();
  LoadSharedPictures();
  tooltip_ = CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, TTS_ALWAYSTIP, 0, 0, 0, 0,
                            m_hWnd, nullptr, nullptr, nullptr);
  if (tooltip_) {
    ::SendMessage(tooltip_, TTM_ACTIVATE, TRUE, 0);
    TOOLINFO tool;
    tool.hwnd = m_hWnd;
    tool.uId = 1;
    // An empty rectangle contains no point, so the tool cannot trigger yet.
    tool.rect = RECT{0, 0, 0, 0};
    char text[] = "Quorvale Player";
    tool.lpszText = text;
    ::SendMessage(tooltip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessage(tooltip_, TTM_SETDELAYTIME, TTDT_INITIAL, 1000);
    ::SendMessage(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    ::SendMessage(tooltip_, TTM_SETMAXTIPWIDTH, 0, 300);
  }
  GetClientRect(&client_);
  {
    // The ribbon needs the client size before its notes go out and the first tick moves it.
    std::lock_guard lock(lock_);
    ribbon_.SetClientSize(client_.right - client_.left, client_.bottom - client_.top);
  }
  SendNotes();
  if (!ribbon_.paused) SetTimer(m_hWnd, kSlideTimer, static_cast<UINT>(slideInterval_), nullptr);
  return 0;
}

LRESULT CPlayerDisplayCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  RECT client;
  GetClientRect(&client);
  if (!EqualRect(&client, &client_)) {
    client_ = client;
    // The back buffer was made for the old client size; an unchanged size keeps it.
    DropBackBuffer();
  }
  {
    std::lock_guard lock(lock_);
    ribbon_.SetClientSize(client_.right - client_.left, client_.bottom - client_.top);
  }
  SendNotes();
  return 0;
}

LRESULT CPlayerDisplayCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  StopLoader();
  KillTimer(m_hWnd, kSlideTimer);
  KillTimer(m_hWnd, kHoverTimer);
  if (tooltip_) ::DestroyWindow(tooltip_);
  tooltip_ = nullptr;
  return 0;
}

// The slide timer is stopped on entry and set again at the end, so a slow paint cannot pile up
// ticks and each gap is the interval plus the work. While frozen, the ticks go on but nothing
// moves or paints.
LRESULT CPlayerDisplayCtrl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == kHoverTimer) {
    OnHoverTimer();
    return 0;
  }
  if (wParam != kSlideTimer) {
    handled = FALSE;
    return 0;
  }
  KillTimer(m_hWnd, kSlideTimer);
  if (!frozen_) {
    {
      std::lock_guard lock(lock_);
      ribbon_.Advance();
    }
    SendNotes();
    const DWORD start = GetTickCount();
    const bool painted = PaintNow();
    // With the default interval of 20, a paint of more than 30 ms counts as slow. The unsigned
    // subtraction stays right when the tick count wraps.
    if (!painted || GetTickCount() - start > static_cast<DWORD>(slideInterval_ + 10)) {
      // A slow or failed paint may come from a stale buffer: the next one
      // starts from the client as it is now.
      GetClientRect(&client_);
      DropBackBuffer();
    }
  }
  // Tested again here because a parent answering SendNotes may have paused the control or
  // destroyed its window.
  if (!ribbon_.paused && m_hWnd)
    SetTimer(m_hWnd, kSlideTimer, static_cast<UINT>(slideInterval_), nullptr);
  return 0;
}

LRESULT CPlayerDisplayCtrl::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (wParam) {
    case VK_SPACE:
      if (ribbon_.paused) {
        Resume();
      } else {
        Pause(true);
        pauseReason_ = 1;
      }
      return 0;
    case VK_LEFT:
    case VK_RIGHT:
      Step(wParam == VK_RIGHT ? 1 : -1);
      // The ribbon moved under a resting pointer, so the hover is worked out again without a mouse
      // move.
      if (pointerInside_) UpdateHover(pointer_);
      Repaint();
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

// A second call while paused still replaces the reason but leaves the time of the first pause.
void CPlayerDisplayCtrl::Pause(bool rememberTime) {
  pauseReason_ = rememberTime ? 1 : 0;
  if (ribbon_.paused) return;
  ribbon_.paused = true;
  if (m_hWnd) KillTimer(m_hWnd, kSlideTimer);
  if (rememberTime) pauseTime_ = GetTickCount();
}

// Does nothing while playing, so a pending tick is not put off by a new SetTimer.
void CPlayerDisplayCtrl::Resume() {
  if (!ribbon_.paused) return;
  pauseReason_ = 0;
  ribbon_.paused = false;
  if (m_hWnd) SetTimer(m_hWnd, kSlideTimer, static_cast<UINT>(slideInterval_), nullptr);
}

// An empty ribbon does not count as playing, even when it is not paused.
bool CPlayerDisplayCtrl::IsPlaying() {
  std::lock_guard lock(lock_);
  return !ribbon_.paused && ribbon_.GetLoopCount() > 0;
}

// Zero and negative values become 1. Setting a timer with the same id replaces the running one, so
// the new interval holds at once; while paused it is only stored until Resume.
void CPlayerDisplayCtrl::SetSlideInterval(int milliseconds) {
  slideInterval_ = milliseconds > 0 ? milliseconds : 1;
  if (!ribbon_.paused && m_hWnd)
    SetTimer(m_hWnd, kSlideTimer, static_cast<UINT>(slideInterval_), nullptr);
}

void CPlayerDisplayCtrl::SetBusy(bool busy) {
  // The flag is kept twice: an atomic that can be read without the lock, and the ribbon's own
  // copy, written under it.
  busy_ = busy;
  std::lock_guard lock(lock_);
  ribbon_.busy = busy;
}

// Returns 1 without sending when the style lacks kDisplayNotify, 0 when there is no living parent,
// and otherwise the parent's answer. SendMessage returns only after the parent has handled it, so
// the record can live on the stack.
LRESULT CPlayerDisplayCtrl::Notify(int code, int loop, int frame, int loop2, int frame2) {
  if (!(ribbon_.style & kDisplayNotify)) return 1;
  HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  if (!parent || !::IsWindow(parent)) return 0;
  DisplayNotify record;
  record.hdr.hwndFrom = m_hWnd;
  record.hdr.idFrom = static_cast<uintptr_t>(GetDlgCtrlID());
  record.hdr.code = static_cast<UINT>(code);
  record.loop = loop;
  record.frame = frame;
  record.loop2 = loop2;
  record.frame2 = frame2;
  return ::SendMessage(parent, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

// The model queues what it found under the lock; it goes out after, so the
// parent may call back into the control.
void CPlayerDisplayCtrl::SendNotes() {
  std::vector<RibbonNote> notes;
  {
    std::lock_guard lock(lock_);
    // Taking the notes into a local list means that notes queued by a parent's handler do not
    // disturb the loop below.
    notes = ribbon_.TakeNotes();
  }
  for (const RibbonNote& note : notes)
    Notify(note.code, note.loop, note.frame, note.loop2, note.frame2);
}

void CPlayerDisplayCtrl::Repaint() {
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CPlayerDisplayCtrl::LoadFonts() {
  // titleFont_ stands for all four fonts, which are made together. MeasureTitle and OnCreate both
  // call this, and whichever comes first creates them.
  if (titleFont_) return;
  titleFont_ = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  hintFont_ = CreateFont(-10, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  addressFont_ = CreateFont(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  buttonHintFont_ = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
}

// The ribbon calls this through the function given in the constructor, possibly before the window
// exists; hence the font loading and a memory DC that needs no window. A failed measurement gives
// 0.
int CPlayerDisplayCtrl::MeasureTitle(const CString& text) {
  LoadFonts();
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, titleFont_);
  SIZE size{0, 0};
  GetTextExtentPoint32(dc, text.GetString(), text.GetLength(), &size);
  // The title font has to be deselected before the DC goes, since it is kept for later calls.
  SelectObject(dc, old);
  DeleteDC(dc);
  return size.cx;
}
