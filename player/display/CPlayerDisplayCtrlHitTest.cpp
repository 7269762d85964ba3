// What lies under the pointer, the hover it keeps and the notification each
// click sends.
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "platform/controls/CommonControls.h"
#include "platform/window/Input.h"
#include "player/display/CPlayerDisplayCtrl.h"
#include "player/display/CPlayerDisplayCtrlInternal.h"

namespace {

// Turns mouse messages into a ribbon hit, the kept hover state and notification codes. The
// handlers pass a client point to HitTest, which asks the ribbon under lock_ and returns a loop, a
// frame and flags; Notify is then called with that lock released. A press stores pressedLoop_ and
// pressedFrame_, and the release counts as a click only when it lands on the same pair. Pointer
// moves run UpdateHover and restart a short timer whose handler sets frozen_, which stays set
// until the pointer leaves the window.
constexpr int kButtonFlags =
    kHitMoreActions | kHitZoom | kHitComments | kHitAddPhotos | kHitJazz | kHitShare;

// The pointer form of any_cast gives null instead of throwing when the entry holds another type or
// nothing, so callers must expect an empty result.
std::shared_ptr<CLoopItem> LoopItemOf(const DisplayLoopEntry& loop) {
  const auto* item = std::any_cast<std::shared_ptr<CLoopItem>>(&loop.data);
  return item ? *item : nullptr;
}

// An item, when present, decides alone; the entry's own type is used only without one.
bool IsOwn(const DisplayLoopEntry& loop, const CLoopItem* item) {
  return item ? item->GetLoopType() == CLoopItem::kOwnLoop : loop.type == 1;
}

// The signed macros matter because client coordinates can be negative: -5 read as an unsigned word
// would become 65531.
POINT PointOf(LPARAM lParam) {
  return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

}  // namespace

void CPlayerDisplayCtrl::ButtonSet::Load() {
  for (HoverButton& button : buttons) {
    button.normal = ui::LoadSkinPng(button.normalPng);
    button.hover = ui::LoadSkinPng(button.hoverPng);
  }
}

// Compares for equality, so a mask with two bits set, or zero, finds no button.
HoverButton* CPlayerDisplayCtrl::ButtonSet::ByFlag(int flag) {
  for (HoverButton& button : buttons)
    if (button.flag == flag) return &button;
  return nullptr;
}

// An invalid picture counts as 20 pixels, which keeps the size given to hit testing above zero.
// The index is not checked and must be below kCount.
int CPlayerDisplayCtrl::ButtonSet::Width(int index) const {
  const ui::SkinPicture& picture = buttons[index].normal;
  return ui::IsValidPicture(picture) ? static_cast<int>(picture->GetWidth()) : 20;
}

int CPlayerDisplayCtrl::ButtonSet::Height(int index) const {
  const ui::SkinPicture& picture = buttons[index].normal;
  return ui::IsValidPicture(picture) ? static_cast<int>(picture->GetHeight()) : 20;
}

int CPlayerDisplayCtrl::ActionKind(const DisplayLoopEntry&,
                                   const DisplayFrameEntry& frame,
                                   CString* link) const {
  // Tested before the frame item is looked up, so a placeholder needs no item to be clickable.
  if (frame.IsPlaceholder()) return kClickAddPhotos;
  FrameFacts facts = FactsOf(frame);
  if (!facts.hasItem) return kClickNone;
  CString first, second;
  const int kind = ParseFrameClickAction(facts.link, first, second);
  // Only the first parsed string is handed out. The two early returns above leave the caller's
  // link untouched.
  if (link) *link = first;
  return kind;
}

// Zoom is set for every loop. An own loop without an item (type 1) also gets share, add photos and
// jazz, but not comments, because that bit needs an item to ask.
int CPlayerDisplayCtrl::ButtonMask(const DisplayLoopEntry& loop) const {
  std::shared_ptr<CLoopItem> item = LoopItemOf(loop);
  const bool own = IsOwn(loop, item.get());
  int mask = kHitZoom;
  if (own || (item && item->IsShareable())) mask |= kHitShare;
  if (item && item->IsCommentable()) mask |= kHitComments;
  if (own || (item && item->IsCollaborative())) mask |= kHitAddPhotos;
  if (own) mask |= kHitJazz;
  return mask;
}

bool CPlayerDisplayCtrl::ButtonShown(int flag,
                                     const DisplayLoopEntry& loop,
                                     const DisplayFrameEntry& frame) const {
  // Jazz can also come from the frame: the user's own frame inside someone else's loop shows it
  // although the loop's mask lacks the bit.
  if (flag == kHitJazz) return (ButtonMask(loop) & kHitJazz) || FactsOf(frame).mine;
  if (flag == kHitMoreActions) return true;
  return (ButtonMask(loop) & flag) != 0;
}

RibbonHit CPlayerDisplayCtrl::HitTest(POINT point) {
  std::lock_guard lock(lock_);
  RibbonHitContext context;
  context.actionKind = [this](const DisplayLoopEntry& loop, const DisplayFrameEntry& frame) {
    return ActionKind(loop, frame, nullptr);
  };
  context.usersFrame = [](const DisplayFrameEntry& frame) { return FactsOf(frame).mine; };
  context.buttonWidth = buttons_->Width(ButtonSet::kZoom);
  context.buttonHeight = buttons_->Height(ButtonSet::kZoom);
  context.moreActionsHeight = buttons_->Height(ButtonSet::kMore);
  RibbonHit hit = ribbon_.HitTest(point, context);
  if (!hit.found()) return hit;
  const DisplayLoopEntry& loop = *ribbon_.GetLoopEntry(hit.loop);
  // The buttons on offer depend on the loop, which is known only after a first pass. When its mask
  // differs from the one just used, the same point is tested again with the right mask, and the
  // second result replaces the first.
  const int mask = ButtonMask(loop);
  if (mask != context.buttonMask) {
    context.buttonMask = mask;
    hit = ribbon_.HitTest(point, context);
  }
  // A first pass that finds nothing returns earlier and leaves the previous item in place.
  currentLoopItem_ = LoopItemOf(loop);
  return hit;
}

std::vector<RECT> CPlayerDisplayCtrl::FrameAreasInView(int loopIndex, int frameIndex) {
  std::lock_guard lock(lock_);
  return ribbon_.FrameAreasInView(loopIndex, frameIndex);
}

void CPlayerDisplayCtrl::UpdateHover(POINT point) {
  RibbonHit hit = HitTest(point);
  bool changed;
  {
    std::lock_guard lock(lock_);
    // Compared before the two fields are overwritten; afterwards the old hover would be lost.
    changed = ribbon_.hoverLoop != hit.loop || ribbon_.hoverFrame != hit.frame;
    // A hit on a loop but on none of its frames is stored as no hover: loop 2 with frame -1
    // becomes -1 and -1.
    ribbon_.hoverLoop = hit.frame >= 0 ? hit.loop : -1;
    ribbon_.hoverFrame = hit.frame;
  }
  if (hit.frame < 0) hoverRect_ = RECT{0, 0, 0, 0};
  buttonHint_.Empty();
  const int button = hit.flags & kButtonFlags;
  const bool onButtonOrBand = button != 0 || (hit.flags & kHitActionBand) != 0;
  if (onButtonOrBand) {
    if (tooltip_) ::SendMessage(tooltip_, TTM_ACTIVATE, FALSE, 0);
    if (HoverButton* hovered = buttons_->ByFlag(button)) {
      // The hint appears only for a button that is marked as drawn, with More Actions excepted. On
      // the action band alone, button is 0 and no hint is set.
      if (hovered->drawn || button == kHitMoreActions) buttonHint_ = hovered->hint;
    }
  }
  Repaint();
  // The tip is rebuilt only if it was inactive, the hover changed or the point left hoverRect_,
  // and only over a frame away from buttons and band.
  if ((!tooltipActive_ || changed || !PtInRect(&hoverRect_, point)) && !onButtonOrBand &&
      tooltip_ && ::IsWindowEnabled(tooltip_) && hit.frame >= 0) {
    DisplayFrame frame;
    if (GetFrameAt(hit.loop, hit.frame, &frame)) {
      ::SendMessage(tooltip_, TTM_ACTIVATE, FALSE, 0);
      TOOLINFO tool;
      tool.hwnd = m_hWnd;
      tool.uId = 1;
      tool.rect = hit.area;
      ::SendMessage(tooltip_, TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&tool));
      // The copy gives the tooltip a writable buffer, which stays alive because SendMessage
      // returns only after the text has been handled.
      std::string text = frame.caption.GetString();
      tool.lpszText = text.data();
      ::SendMessage(tooltip_, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool));
      ::SendMessage(tooltip_, TTM_ACTIVATE, TRUE, 0);
    }
  }
  // Going over a button clears this, so returning to the same frame sets its tip up again.
  tooltipActive_ = !onButtonOrBand;
}

void CPlayerDisplayCtrl::RelayToTooltip(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!tooltip_ || !(ribbon_.style & kDisplayPointer)) return;
  MSG msg{};
  msg.hwnd = m_hWnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  ::SendMessage(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

LRESULT CPlayerDisplayCtrl::OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (!(ribbon_.style & kDisplayPointer)) return 0;
  RelayToTooltip(message, wParam, lParam);
  // Windows drops a leave request once it has delivered the message, so OnMouseLeave clears the
  // flag and the next move asks again. A failed request leaves it false and is retried too.
  if (!trackingLeave_) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    trackingLeave_ = TrackMouseEvent(&track) != FALSE;
  }
  // Setting a running timer again restarts it, so the 50 ms count from the last move. Once frozen_
  // is set, moves start no timer.
  if (!frozen_) SetTimer(m_hWnd, kHoverTimer, 50, nullptr);
  GetCursorPos(&pointerScreen_);
  pointer_ = PointOf(lParam);
  pointerInside_ = true;
  UpdateHover(pointer_);
  return 0;
}

// The pointer rested for 50 ms: the ribbon stands until it moves away.
void CPlayerDisplayCtrl::OnHoverTimer() {
  // A window timer repeats until killed; this makes it fire once per rest.
  KillTimer(m_hWnd, kHoverTimer);
  POINT now;
  GetCursorPos(&now);
  if (WindowFromPoint(now) != m_hWnd || frozen_ || now.x != pointerScreen_.x ||
      now.y != pointerScreen_.y) {
    return;
  }
  frozen_ = true;
  Notify(119, 0, 0);
  Repaint();
}

LRESULT CPlayerDisplayCtrl::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  trackingLeave_ = false;
  Notify(119, 0, 0);
  frozen_ = false;
  pointerInside_ = false;
  {
    std::lock_guard lock(lock_);
    ribbon_.hoverLoop = -1;
    ribbon_.hoverFrame = -1;
  }
  buttonHint_.Empty();
  Repaint();
  return 0;
}

LRESULT CPlayerDisplayCtrl::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (ribbon_.style & kDisplayPointer) {
    // WM_SETCURSOR carries no position, so it is fetched and converted to client coordinates for
    // HitTest.
    POINT point;
    GetCursorPos(&point);
    ScreenToClient(m_hWnd, &point);
    if (HitTest(point).flags & kHitFrame) {
      SetCursor(handCursor_);
      return TRUE;
    }
  }
  // Passes the message on to default handling, which picks the cursor.
  handled = FALSE;
  return 0;
}

LRESULT CPlayerDisplayCtrl::OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  RelayToTooltip(message, wParam, lParam);
  ::SetFocus(m_hWnd);
  RibbonHit hit = HitTest(PointOf(lParam));
  // A mark left from an earlier press must not swallow this click.
  suppressClick_ = false;
  // Sent even when nothing was hit. A nonzero answer ends the press here, so no pressed frame is
  // stored and the release sends no click.
  if (Notify(114, hit.loop, hit.frame) != 0 || !hit.found()) return 0;
  pressedLoop_ = hit.loop;
  pressedFrame_ = hit.frame;
  if ((hit.flags & kHitFrame) && (ribbon_.style & kDisplaySelectOnPress)) {
    {
      std::lock_guard lock(lock_);
      ribbon_.hoverLoop = hit.loop;
      ribbon_.hoverFrame = hit.frame;
    }
    Repaint();
  }
  return 0;
}

LRESULT CPlayerDisplayCtrl::OnLButtonUp(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  RelayToTooltip(message, wParam, lParam);
  if (suppressClick_) {
    suppressClick_ = false;
    pressedLoop_ = pressedFrame_ = -1;
    return 0;
  }
  RibbonHit hit = HitTest(PointOf(lParam));
  if (hit.found() && hit.loop == pressedLoop_ && hit.frame == pressedFrame_) {
    // The order is the priority, since the loop stops at the first match: a hit carrying both
    // kHitZoom and kHitFrame sends 123 and not 100.
    static constexpr std::pair<int, int> kCodes[] = {
        {kHitZoom, 123},      {kHitComments, 124},    {kHitShare, 128},      {kHitJazz, 129},
        {kHitAddPhotos, 126}, {kHitMoreActions, 122}, {kHitActionBand, 103}, {kHitFrame, 100}};
    for (const auto& [flag, code] : kCodes) {
      if (hit.flags & flag) {
        Notify(code, hit.loop, hit.frame);
        break;
      }
    }
    if (ribbon_.style & kDisplayPointer) {
      std::lock_guard lock(lock_);
      ribbon_.hoverLoop = hit.loop;
      ribbon_.hoverFrame = hit.frame;
    }
    Repaint();
  }
  pressedLoop_ = pressedFrame_ = -1;
  return 0;
}

// Windows sends down, up, double-click, up. No pressed frame is stored here, so the last up does
// not send a second click code.
LRESULT CPlayerDisplayCtrl::OnLButtonDblClk(UINT, WPARAM, LPARAM lParam, BOOL&) {
  RibbonHit hit = HitTest(PointOf(lParam));
  Notify(101, hit.loop, hit.frame);
  return 0;
}

LRESULT CPlayerDisplayCtrl::OnRButtonUp(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  RelayToTooltip(message, wParam, lParam);
  RibbonHit hit = HitTest(PointOf(lParam));
  if (hit.flags & kHitFrame) Notify(102, hit.loop, hit.frame);
  return 0;
}
