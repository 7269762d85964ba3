/*
 * Turns the player window's scroll bar, buttons, wheel and keys into scrolling, stepping, pausing
 * and resuming of the display control. The handlers fetch the display through DisplayCtrl() when
 * needed and must cope with null. TogglePlay keeps the play button's check and the time of a pause
 * in step with the display. Scroll and drag pauses go round it with Pause(false) and keep their
 * own resume flags, while a modal pause uses it, so the button shows that pause too.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "data/model/CLoopItem.h"
#include "platform/dialog/Accelerators.h"
#include "platform/dialog/Dialog.h"
#include "platform/window/Input.h"
#include "player/CPlayerWnd.h"
#include "replication/dataserver/CDataServer.h"

namespace {

// Whether the display played when the current modal pause began; one for
// the process, so modal pauses never nest.
bool s_wasPlaying = false;

// The height of the display's frame area: one line of the scroll bar.
constexpr int kScrollLine = 144;

}  // namespace

LRESULT CPlayerWnd::OnHScroll(UINT, WPARAM wParam, LPARAM, BOOL&) {
  NoteUserActivity();
  CPlayerDisplayCtrl* display = DisplayCtrl();
  if (!display) return 0;
  int minimum = 0, maximum = 0;
  m_loopScrollBar.GetRange(&minimum, &maximum);
  // std::clamp needs a low bound no higher than the high one, so an inverted range is treated as
  // the single value minimum.
  const int position = std::clamp(m_loopScrollBar.GetPos(), minimum, std::max(minimum, maximum));
  switch (LOWORD(wParam)) {
    case SB_LINELEFT:
      if (position <= 0) break;
      // In a range starting at 0, position 100 gives -44 and the step stops at 0.
      display->SetScrollPos(std::max(position - kScrollLine, minimum));
      display->Invalidate();
      break;
    case SB_LINERIGHT:
      if (position >= maximum) break;
      // In a range ending at 1000, position 900 gives 1044 and the step stops at 1000.
      display->SetScrollPos(std::min(position + kScrollLine, maximum));
      display->Invalidate();
      break;
    case SB_THUMBTRACK:
      if (position == display->GetScrollPos()) break;
      display->SetScrollPos(position);
      display->Invalidate();
      break;
    case CLoopScrollBar::kPressed:
      // A display that is already paused does not set the flag, so letting go of the bar does not
      // start what the user had paused.
      if (display->IsPlaying()) {
        m_resumeAfterScroll = true;
        display->Pause(false);
      }
      display->SetBusy(true);
      display->Invalidate();
      break;
    case CLoopScrollBar::kReleased:
      if (m_resumeAfterScroll) display->Resume();
      display->SetBusy(false);
      m_resumeAfterScroll = false;
      display->Invalidate();
      break;
    case CLoopScrollBar::kResting:
      display->SetBusy(false);
      display->Invalidate();
      break;
    case CLoopScrollBar::kMovingAgain:
      display->SetBusy(true);
      display->Invalidate();
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CPlayerWnd::OnShowLoopById(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (CPlayerDisplayCtrl* display = DisplayCtrl()) {
    // A negative index means the display does not hold the loop; the window is still raised below.
    const int index = display->FindLoop(static_cast<int>(wParam), nullptr);
    if (index >= 0) display->ScrollToFrame(index, 0, 3, 0);
    if (display->IsPaused() || display->GetLoopCount() == 0) display->Invalidate();
  }
  // A disabled window, such as one behind a modal dialog, keeps its place; the flags leave
  // position and size alone.
  if (m_hWnd && ::IsWindowEnabled(m_hWnd))
    SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return 0;
}

LRESULT CPlayerWnd::OnMouseWheel(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (CPlayerDisplayCtrl* display = DisplayCtrl()) {
    // The delta is signed: a notch towards the user is -120, which HIWORD alone would give as
    // 65416.
    const short delta = static_cast<short>(HIWORD(wParam));
    display->Step(delta <= 0 ? 1 : -1);
  }
  // Left unhandled, so the message also gets its further processing.
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnPlayPause(WORD, WORD, HWND, BOOL&) {
  // The button flipped its check as it was clicked: with nothing to play
  // nothing is paused.
  if (!DisplayCtrl()) {
    m_btnPlayPause.SetCheck(false);
    return 0;
  }
  TogglePlay();
  return 0;
}

LRESULT CPlayerWnd::OnPrevLoop(WORD, WORD, HWND, BOOL&) {
  StepLoop(-1);
  return 0;
}

LRESULT CPlayerWnd::OnNextLoop(WORD, WORD, HWND, BOOL&) {
  StepLoop(1);
  return 0;
}

// Counts from the loop at the centre now, so a step after free scrolling starts from what the
// viewer sees.
void CPlayerWnd::StepLoop(int direction) {
  NoteUserActivity();
  CPlayerDisplayCtrl* display = DisplayCtrl();
  if (!display || display->GetLoopCount() == 0) return;
  display->CenterOnLoop(display->GetLoopAtCenter() + direction);
}

LRESULT CPlayerWnd::OnDisplayActivity(int, NMHDR*, BOOL&) {
  NoteUserActivity();
  return 0;
}

LRESULT CPlayerWnd::OnDisplayScrolled(int, NMHDR* header, BOOL&) {
  if (!header) return 0;
  // The cast holds only for a sender that passes a DisplayNotify; its loop field carries the
  // range's end with code 110 and the position with 111.
  const auto* note = reinterpret_cast<const DisplayNotify*>(header);
  if (header->code == 110)
    m_loopScrollBar.SetRange(0, note->loop, true);
  else if (header->code == 111)
    m_loopScrollBar.SetPos(note->loop, true);
  return 0;
}

// A checked button means paused. The check is set by the branch taken, not flipped, so it comes
// out right both after a click that has already flipped it and when a key or a modal pause calls
// this.
void CPlayerWnd::TogglePlay() {
  CPlayerDisplayCtrl* display = DisplayCtrl();
  if (!display) return;
  NoteUserActivity();
  if (display->IsPlaying()) {
    display->Pause(true);
    SetUserPauseSince(m_clock.now());
    m_btnPlayPause.SetCheck(true);
  } else {
    display->Resume();
    m_btnPlayPause.SetCheck(false);
  }
  if (m_btnPlayPause.m_hWnd) m_btnPlayPause.Invalidate();
}

void CPlayerWnd::PauseIfPlaying() {
  if (CPlayerDisplayCtrl* display = DisplayCtrl(); display && display->IsPlaying()) TogglePlay();
}

// Enter and leave form a pair around a modal dialog, joined by the PausedForModal flag and
// s_wasPlaying. Without a display either call clears the flag and notes the time.
void CPlayerWnd::PausePlayback(bool enter, bool repaint, bool keepHover) {
  (void)keepHover;
  CPlayerDisplayCtrl* display = DisplayCtrl();
  if (!display) {
    SetLastPauseEnd(m_clock.now());
    SetPausedForModal(false);
    return;
  }
  if (enter) {
    // A second enter would find the display paused, store false and lose the resume.
    if (PausedForModal()) return;
    SetPausedForModal(true);
    // Read before TogglePlay, which changes the answer.
    s_wasPlaying = display->IsPlaying();
    if (s_wasPlaying) TogglePlay();
    if (repaint) display->Invalidate();
    return;
  }
  if (!PausedForModal()) return;
  SetPausedForModal(false);
  SetLastPauseEnd(m_clock.now());
  if (s_wasPlaying) TogglePlay();
  s_wasPlaying = false;
  display->Invalidate();
}

// Drops the modal flag without resuming. A later leave in PausePlayback then returns early, so
// this call is for pauses that should not restart playback.
void CPlayerWnd::EndModalPause() {
  SetPausedForModal(false);
  if (CPlayerDisplayCtrl* display = DisplayCtrl()) display->Invalidate();
}

void CPlayerWnd::PauseForDrag() {
  CPlayerDisplayCtrl* display = DisplayCtrl();
  if (!display || display->IsPaused() || display->GetLoopCount() == 0) return;
  // Set just when this call does the pausing, so ResumeAfterDrag leaves a user's own pause in
  // place.
  m_pausedForDrag = true;
  display->Pause(false);
}

void CPlayerWnd::ResumeAfterDrag() {
  if (m_pausedForDrag)
    if (CPlayerDisplayCtrl* display = DisplayCtrl()) display->Resume();
  m_pausedForDrag = false;
}

namespace {

// The keys the player takes itself.
bool IsPlayerKey(WPARAM key) {
  return key == VK_ESCAPE || key == VK_RETURN || key == VK_SPACE || key == VK_LEFT ||
         key == VK_RIGHT;
}

}  // namespace

// TRUE means the message is used up. Accelerators get the key first, then the player's own keys,
// and what remains goes to IsDialogMessage for dialog navigation.
BOOL CPlayerWnd::PreTranslateMessage(MSG* msg) {
  if (!msg || !m_hWnd) return FALSE;
  const bool keyDown = msg->message == WM_KEYDOWN;
  if (!keyDown && msg->message != WM_SYSKEYDOWN) return ::IsDialogMessage(m_hWnd, msg);
  // The viewer is there, whichever window of the program has the key.
  if (keyDown) NoteUserActivity();
  const bool accelerator = MayBeAccelerator(*msg);
  // Behind a modal dialog or another window the player's keys do not fire;
  // other keys go the same way wherever the focus is.
  if ((!accelerator && !(keyDown && IsPlayerKey(msg->wParam))) || ::GetActiveWindow() != m_hWnd)
    return ::IsDialogMessage(m_hWnd, msg);
  if (accelerator && ::TranslateAccelerator(m_hWnd, m_accelerators, msg)) return TRUE;
  // A system key that no accelerator took ends here; the switch below is for plain keys.
  if (!keyDown) return ::IsDialogMessage(m_hWnd, msg);
  CPlayerDisplayCtrl* display = DisplayCtrl();
  switch (msg->wParam) {
    // Neither key ends the dialog (IDOK and IDCANCEL would exit).
    case VK_ESCAPE:
    case VK_RETURN:
      return TRUE;
    case VK_SPACE:
      TogglePlay();
      return TRUE;
    case VK_LEFT:
      if (display) display->Step(-1);
      return TRUE;
    case VK_RIGHT:
      if (display) display->Step(1);
      return TRUE;
    // Reached by a key in the table whose modifiers did not match, such as plain P where the table
    // has Ctrl+P.
    default:
      return ::IsDialogMessage(m_hWnd, msg);
  }
}

// Looks the key up in a bit set rebuilt when the table handle changes. Modifiers are ignored, so
// true means possible and TranslateAccelerator decides.
bool CPlayerWnd::MayBeAccelerator(const MSG& msg) {
  if (!m_accelerators || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)) return false;
  if (m_acceleratorKeysOf != m_accelerators) {
    m_acceleratorKeys.reset();
    // Without a buffer the call returns the number of entries, which sizes the copy.
    const int count = ::CopyAcceleratorTable(m_accelerators, nullptr, 0);
    std::vector<ACCEL> entries(static_cast<size_t>(std::max(count, 0)));
    if (count > 0) ::CopyAcceleratorTable(m_accelerators, entries.data(), count);
    // Only virtual-key entries ever match a key-down.
    for (const ACCEL& entry : entries)
      if ((entry.fVirt & FVIRTKEY) && entry.key < m_acceleratorKeys.size())
        m_acceleratorKeys.set(entry.key);
    m_acceleratorKeysOf = m_accelerators;
  }
  return msg.wParam < m_acceleratorKeys.size() && m_acceleratorKeys.test(msg.wParam);
}

void CPlayerWnd::PlayLoop(int loopId) {
  // SendMessage returns after the message is handled, so a display built by it can be used below.
  if (!DisplayCtrl()) SendMessage(kShowPlayerMsg);
  auto loop = std::make_shared<CLoopItem>();
  CDataServer* data = CDataServer::Instance();
  // The sign is tested before the cast, as -1 would become 4294967295.
  const bool found = data && loopId > 0 && data->GetLoopById(static_cast<DWORD>(loopId), loop) &&
                     loop->GetLocalId() == static_cast<DWORD>(loopId);
  // A loop not yet in the playing set is handed to the data server and is not centred here.
  if (found && !loop->IsNowPlaying()) {
    data->SetNowPlaying(static_cast<DWORD>(loopId), 1);
    return;
  }
  if (CPlayerDisplayCtrl* display = DisplayCtrl()) {
    const int index = display->FindLoop(loopId, nullptr);
    if (index >= 0) display->CenterOnLoop(index);
  }
}
