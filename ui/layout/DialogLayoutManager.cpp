/*
 * Places a dialog's controls again when its client size changes. A control's record can tie its
 * four sides to edges of the dialog or of other controls. ComputeSide resolves one side
 * recursively, Solve resolves all records at one trial size, SolveLayout varies that size until
 * the size limits hold, and ApplyLayout moves the windows in one batch and rebuilds the clip
 * region. Attach hooks the window procedure so that WM_SIZE drives this, and a map shared by all
 * managers and guarded by a mutex leads from a window to its manager.
 */
#include "ui/layout/DialogLayoutManager.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "foundation/log/Logger.h"

namespace ui {
namespace {

// The numbering matters: the near and far side of an axis differ only in the lowest bit, which
// Opposite flips, and the arrays of four edges follow the order top, bottom, left, right.
constexpr int kTop = 0, kBottom = 1, kLeft = 2, kRight = 3;
constexpr int kSideMasks[4] = {kSideTop, kSideBottom, kSideLeft, kSideRight};

bool IsNearSide(int side) { return side == kTop || side == kLeft; }
bool IsVertical(int side) { return side == kTop || side == kBottom; }
int Opposite(int side) { return side ^ 1; }

std::mutex& ManagersMutex() {
  static std::mutex mu;
  return mu;
}
// Which manager a subclassed dialog belongs to.
std::map<HWND, CDialogLayoutManager*>& Managers() {
  static std::map<HWND, CDialogLayoutManager*> managers;
  return managers;
}

CDialogLayoutManager* ManagerOf(HWND hwnd) {
  std::lock_guard lock(ManagersMutex());
  auto it = Managers().find(hwnd);
  return it == Managers().end() ? nullptr : it->second;
}

// A window's rectangle in `dialog`'s client coordinates.
bool ChildRectInDialog(HWND dialog, HWND child, RECT* rect) {
  if (!child || !::GetWindowRect(child, rect)) return false;
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(rect), 2);
  return true;
}

int ControlId(HWND control) { return static_cast<int>(::GetWindowLongPtr(control, GWLP_ID)); }

}  // namespace

CDialogLayoutManager::CDialogLayoutManager(platform::Window* dialog) {
  if (dialog) Attach(dialog);
}

CDialogLayoutManager::~CDialogLayoutManager() {
  DeleteClipRegion();
  RemoveAll();
  Detach();
}

bool CDialogLayoutManager::Attach(platform::Window* dialog) {
  // Records are dropped even when the call then fails or the same dialog is attached again, so
  // anchors have to be set after Attach.
  RemoveAll();
  dialog_ = dialog;
  HWND hwnd = DialogHandle();
  // A manager serves one window at a time. A repeated call only tells whether the window is the
  // same and still has this procedure outermost; another dialog needs Detach first.
  if (subclassed_) {
    return subclassed_ == hwnd &&
           reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, GWLP_WNDPROC)) == &SubclassProc;
  }
  if (!hwnd || !::IsWindow(hwnd)) return false;
  {
    std::lock_guard lock(ManagersMutex());
    // Registered before the procedure is installed, because SubclassProc hands a window without a
    // manager to DefWindowProc, past the dialog's own procedure.
    Managers()[hwnd] = this;
  }
  previous_proc_ = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
  subclassed_ = hwnd;
  return true;
}

void CDialogLayoutManager::Detach() {
  if (dialog_) {
    RemoveAll();
    dialog_ = nullptr;
  }
  if (subclassed_) {
    if (::IsWindow(subclassed_))
      ::SetWindowLongPtr(subclassed_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_proc_));
    std::lock_guard lock(ManagersMutex());
    Managers().erase(subclassed_);
    subclassed_ = nullptr;
    previous_proc_ = nullptr;
  }
  DeleteClipRegion();
}

LRESULT CDialogLayoutManager::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialogLayoutManager* manager = ManagerOf(hwnd);
  if (!manager) return ::DefWindowProc(hwnd, message, wParam, lParam);
  WNDPROC previous = manager->previous_proc_;
  // Children are placed before the dialog's own WM_SIZE handling, which therefore finds them in
  // their new places.
  if (message == WM_SIZE) manager->ApplyLayout(LOWORD(lParam), HIWORD(lParam));
  if (message == WM_NCDESTROY) {
    // The window is going: forget it so that a later Detach does not touch it.
    std::lock_guard lock(ManagersMutex());
    // The lock ends with this block, before the previous procedure runs: that one may send
    // messages that look up a manager, and a thread cannot lock this mutex twice.
    Managers().erase(hwnd);
    manager->subclassed_ = nullptr;
  }
  return ::CallWindowProc(previous, hwnd, message, wParam, lParam);
}

LayoutRecord* CDialogLayoutManager::Find(int controlId) const {
  for (const auto& record : records_)
    if (record->controlId == controlId) return record.get();
  return nullptr;
}

LayoutRecord* CDialogLayoutManager::Ensure(int controlId) {
  if (LayoutRecord* record = Find(controlId)) return record;
  records_.push_back(std::make_unique<LayoutRecord>(controlId));
  return records_.back().get();
}

// The bounds SolveLayout has learned hold only for the anchors and limits they were found with, so
// a change to those opens the full range again.
void CDialogLayoutManager::ResetLimitsFound() {
  width_lower_ = -1;
  width_upper_ = kLayoutUnset;
  height_lower_ = -1;
  height_upper_ = kLayoutUnset;
}

int CDialogLayoutManager::SetAnchor(int controlId, int sideMask, int mode, int value, int referenceId) {
  if (controlId == 0) return 0;
  if (mode != kAnchorSameEdge && mode != kAnchorOppositeEdge && mode != kAnchorPercent) {
    GetLogger()->Warning("layout: anchor of control %d has unknown mode %d", controlId, mode);
    return 0;
  }
  // A reference needs a record too, since ComputeSide finds its edges there; with no anchors of
  // its own it is placed where it stands.
  if (referenceId != 0) Ensure(referenceId);
  LayoutRecord* record = Ensure(controlId);
  for (int side = 0; side < 4; ++side) {
    if (!(sideMask & kSideMasks[side])) continue;
    LayoutSide& slot = record->sides[side];
    slot.reference = referenceId;
    slot.computed = kLayoutUnset;
    // An offset counts from the reference's near edge (top or left), a parameter from its far
    // edge, and both together mean a share of the span. So a right side with kAnchorSameEdge and
    // -10 stores parameter -10, and at a dialog width of 300 it lies at 290.
    if (mode == kAnchorPercent) {
      slot.offset = value;
      slot.parameter = percent_base_;
    } else if ((mode == kAnchorSameEdge) == IsNearSide(side)) {
      slot.offset = value;
      slot.parameter = kLayoutUnset;
    } else {
      slot.offset = kLayoutUnset;
      slot.parameter = value;
    }
  }
  ResetLimitsFound();
  return 1;
}

int CDialogLayoutManager::SetAnchorByWindow(HWND control, int sideMask, int mode, int value, HWND reference) {
  int referenceId = reference ? ControlId(reference) : 0;
  return SetAnchor(control ? ControlId(control) : 0, sideMask, mode, value, referenceId);
}

void CDialogLayoutManager::SetOpaque(int controlId, int referenceId, bool keepCutWhenHidden) {
  if (referenceId != 0) Ensure(referenceId);
  LayoutRecord* record = Ensure(controlId);
  record->opaque = true;
  record->keepCutWhenHidden = keepCutWhenHidden;
}

void CDialogLayoutManager::SetOpaqueByWindow(HWND control, HWND reference, bool keepCutWhenHidden) {
  SetOpaque(control ? ControlId(control) : 0, reference ? ControlId(reference) : 0,
            keepCutWhenHidden);
}

void CDialogLayoutManager::SetSizeLimits(int controlId, int minWidth, int minHeight, int maxWidth,
                                         int maxHeight) {
  LayoutRecord* record = Ensure(controlId);
  // Zero or less switches a single limit off. The count of limited records lets Solve skip its
  // check when there are none, so it changes only when this record's state does.
  bool limited = minWidth > 0 || minHeight > 0 || maxWidth > 0 || maxHeight > 0;
  if (limited != record->hasSizeLimits) limited_count_ += limited ? 1 : -1;
  record->hasSizeLimits = limited;
  record->minWidth = minWidth;
  record->minHeight = minHeight;
  record->maxWidth = maxWidth;
  record->maxHeight = maxHeight;
  ResetLimitsFound();
}

bool CDialogLayoutManager::GetSizeLimits(int controlId, SIZE* minimum, SIZE* maximum) const {
  const LayoutRecord* record = Find(controlId);
  if (!record) return false;
  if (minimum) *minimum = {record->minWidth, record->minHeight};
  if (maximum) *maximum = {record->maxWidth, record->maxHeight};
  return true;
}

bool CDialogLayoutManager::ReadControlRect(int controlId, RECT* rect) const {
  if (rect_source_) return rect_source_(controlId, rect);
  HWND dialog = DialogHandle();
  if (!dialog) return false;
  return ChildRectInDialog(dialog, ::GetDlgItem(dialog, controlId), rect);
}

void CDialogLayoutManager::AddControl(int controlId) {
  RECT rect;
  if (!ReadControlRect(controlId, &rect)) return;
  // With bottom and right free, ComputeSide derives them from the control's present size, so only
  // the position is pinned.
  ClearSides(controlId, kSideBottom | kSideRight);
  SetAnchor(controlId, kSideTop, kAnchorSameEdge, rect.top, 0);
  SetAnchor(controlId, kSideLeft, kAnchorSameEdge, rect.left, 0);
}

void CDialogLayoutManager::AddAllChildren(bool reanchor) {
  HWND dialog = DialogHandle();
  if (!dialog) return;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    int id = ControlId(child);
    Ensure(id);
    if (reanchor) AddControl(id);
  }
}

int CDialogLayoutManager::AnchorToCurrentPosition(int controlId, int sideMask, int mode, int referenceId) {
  if (mode != kAnchorSameEdge && mode != kAnchorOppositeEdge) return 0;
  RECT control, reference;
  if (!ReadControlRect(controlId, &control)) return 0;
  if (referenceId == 0) {
    if (!DialogHandle() || !::GetClientRect(DialogHandle(), &reference)) return 0;
  } else if (!ReadControlRect(referenceId, &reference)) {
    return 0;
  }
  const int controlEdges[4] = {control.top, control.bottom, control.left, control.right};
  const int referenceEdges[4] = {reference.top, reference.bottom, reference.left, reference.right};
  int result = 1;
  for (int side = 0; side < 4; ++side) {
    if (!(sideMask & kSideMasks[side])) continue;
    // A right edge at 290 in a client area 300 wide gives -10 against the same edge, and 290
    // against the opposite edge at 0.
    int edge = mode == kAnchorSameEdge ? side : Opposite(side);
    int value = controlEdges[side] - referenceEdges[edge];
    if (!SetAnchor(controlId, kSideMasks[side], mode, value, referenceId)) result = 0;
  }
  return result;
}

// Turns SetAnchor's stored form back into mode and value, for the first side in the mask in the
// order top, bottom, left, right. A side without an anchor still returns 1, with mode 0 and value
// kLayoutUnset.
int CDialogLayoutManager::GetAnchor(int controlId, int sideMask, int* mode, int* value,
                                    int* referenceId) const {
  const LayoutRecord* record = Find(controlId);
  if (!record) return 0;
  int side = 0;
  while (side < 4 && !(sideMask & kSideMasks[side])) ++side;
  if (side == 4) return 0;
  const LayoutSide& slot = record->sides[side];
  int m = 0, v = kLayoutUnset;
  bool hasOffset = slot.offset != kLayoutUnset, hasParameter = slot.parameter != kLayoutUnset;
  if (hasOffset && hasParameter) {
    m = kAnchorPercent;
    // Rescaled in case the base has changed since: 25 stored against 100 reads as 250 under a base
    // of 1000.
    v = slot.parameter ? percent_base_ * slot.offset / slot.parameter : 0;
  } else if (hasParameter) {
    m = IsNearSide(side) ? kAnchorOppositeEdge : kAnchorSameEdge;
    v = slot.parameter;
  } else if (hasOffset) {
    m = IsNearSide(side) ? kAnchorSameEdge : kAnchorOppositeEdge;
    v = slot.offset;
  }
  if (mode) *mode = m;
  if (value) *value = v;
  if (referenceId) *referenceId = slot.reference;
  return 1;
}

void CDialogLayoutManager::ClearSides(int controlId, int sideMask) {
  LayoutRecord* record = Find(controlId);
  if (!record) return;
  for (int side = 0; side < 4; ++side)
    if (sideMask & kSideMasks[side]) record->sides[side] = LayoutSide{};
  ResetLimitsFound();
}

int CDialogLayoutManager::Remove(int controlId) {
  auto it = std::find_if(records_.begin(), records_.end(),
                         [&](const auto& record) { return record->controlId == controlId; });
  if (it == records_.end()) return 0;
  // A record that an attached side still refers to stays, because that side could no longer be
  // placed. The control's own sides count as well.
  for (const auto& record : records_)
    for (const LayoutSide& slot : record->sides)
      if (slot.reference == controlId && slot.Attached()) return 0;
  if ((*it)->hasSizeLimits) --limited_count_;
  records_.erase(it);
  ResetLimitsFound();
  return 1;
}

void CDialogLayoutManager::RemoveAll() {
  records_.clear();
  limited_count_ = 0;
  ResetLimitsFound();
}

LayoutRecord* CDialogLayoutManager::ReferenceRecord(LayoutSide& slot) {
  // The remembered index is only a hint: removing a record shifts those behind it, so the id is
  // compared before the index is used.
  int cached = slot.referenceIndex;
  if (cached >= 0 && cached < static_cast<int>(records_.size()) &&
      records_[cached]->controlId == slot.reference)
    return records_[cached].get();
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i]->controlId == slot.reference) {
      slot.referenceIndex = static_cast<int>(i);
      return records_[i].get();
    }
  }
  return nullptr;
}

// Returns the side's position at the current trial size, or kLayoutUnset if it cannot be placed.
// Results are kept in `computed`, so a shared reference is resolved once per pass;
// kLayoutComputing marks a side still being resolved, and meeting it again means the anchors form
// a cycle.
int CDialogLayoutManager::ComputeSide(LayoutRecord& record, int side) {
  LayoutSide& slot = record.sides[side];
  if (slot.computed == kLayoutComputing) return kLayoutUnset;
  if (slot.computed != kLayoutUnset) return slot.computed;
  int result = kLayoutUnset;
  if (slot.Attached()) {
    const bool hasOffset = slot.offset != kLayoutUnset;
    const bool hasParameter = slot.parameter != kLayoutUnset;
    int nearEdge = 0, farEdge = 0;
    if (slot.reference != 0) {
      slot.computed = kLayoutComputing;
      LayoutRecord* reference = ReferenceRecord(slot);
      if (!reference) {
        slot.computed = kLayoutUnset;
        return kLayoutUnset;
      }
      int nearSide = IsVertical(side) ? kTop : kLeft;
      // Only the edges the formula uses are resolved, so a dependence on one edge of the reference
      // does not drag in the other. An unused edge stays 0 and passes the check below.
      if (hasOffset) nearEdge = ComputeSide(*reference, nearSide);
      if (hasParameter) farEdge = ComputeSide(*reference, Opposite(nearSide));
      if (nearEdge == kLayoutUnset || farEdge == kLayoutUnset) {
        slot.computed = kLayoutUnset;
        return kLayoutUnset;
      }
    } else {
      // The dialog's near edge is 0, and its far edge is the trial size, not the window's real
      // one.
      farEdge = IsVertical(side) ? layout_height_ : layout_width_;
    }
    // With both values set, the side lies at a share of the span: 25 on a base of 100 between 40
    // and 240 gives 40 + 25 * 200 / 100 = 90.
    if (hasOffset && !hasParameter) {
      result = nearEdge + slot.offset;
    } else if (!hasOffset) {
      result = farEdge + slot.parameter;
    } else {
      // A zero base would divide by zero; such a side cannot be placed.
      result = slot.parameter ? nearEdge + slot.offset * (farEdge - nearEdge) / slot.parameter
                              : kLayoutUnset;
    }
  } else {
    RECT rect;
    if (!ReadControlRect(record.controlId, &rect)) return kLayoutUnset;
    const int current[4] = {rect.top, rect.bottom, rect.left, rect.right};
    int opposite = Opposite(side);
    if (!record.sides[opposite].Attached()) {
      result = current[side];
    } else {
      int other = ComputeSide(record, opposite);
      if (other == kLayoutUnset) return kLayoutUnset;
      // The free side keeps the control's size: if a control 80 wide has its right side at 290,
      // its left becomes 210.
      int extent = IsVertical(side) ? rect.bottom - rect.top : rect.right - rect.left;
      result = IsNearSide(side) ? other - extent : other + extent;
    }
  }
  slot.computed = result;
  return result;
}

int CDialogLayoutManager::Solve() {
  // An axis with an anchor is worked out afresh, both sides together because a free one follows
  // the other. An axis without any keeps the position measured when it was first resolved.
  for (auto& record : records_) {
    LayoutSide* s = record->sides;
    if (s[kTop].Attached() || s[kBottom].Attached()) s[kTop].computed = s[kBottom].computed = kLayoutUnset;
    if (s[kLeft].Attached() || s[kRight].Attached()) s[kLeft].computed = s[kRight].computed = kLayoutUnset;
  }
  for (auto& record : records_) {
    for (int side = 0; side < 4; ++side) {
      if (ComputeSide(*record, side) == kLayoutUnset) {
        GetLogger()->Warning("layout: side %d of control %d cannot be placed (missing control or reference, "
                          "or a cycle of anchors)",
                          side, record->controlId);
        return kLayoutFails;
      }
    }
  }
  if (limited_count_ == 0) return 0;
  int bits = 0;
  for (auto& record : records_) {
    if (!record->hasSizeLimits) continue;
    const LayoutSide* s = record->sides;
    int width = s[kRight].computed - s[kLeft].computed;
    int height = s[kBottom].computed - s[kTop].computed;
    // Notes that the dialog should grow or shrink, and refuses if another control has already
    // asked for the reverse, since one step cannot do both.
    auto want = [&bits](int bit, int conflicting) {
      if (bits & conflicting) return false;
      bits |= bit;
      return true;
    };
    if (record->minWidth > 0 && width < record->minWidth && !want(kLayoutGrowWidth, kLayoutShrinkWidth))
      return kLayoutFails;
    if (record->maxWidth > 0 && width > record->maxWidth && !want(kLayoutShrinkWidth, kLayoutGrowWidth))
      return kLayoutFails;
    if (record->minHeight > 0 && height < record->minHeight &&
        !want(kLayoutGrowHeight, kLayoutShrinkHeight))
      return kLayoutFails;
    if (record->maxHeight > 0 && height > record->maxHeight &&
        !want(kLayoutShrinkHeight, kLayoutGrowHeight))
      return kLayoutFails;
  }
  return bits;
}

// Tries sizes one pixel apart until the limits hold. The window itself is not resized, so the
// layout may be made for a larger or smaller area than the client area.
int CDialogLayoutManager::SolveLayout(int width, int height) {
  layout_width_ = std::clamp(width, width_lower_, width_upper_);
  layout_height_ = std::clamp(height, height_lower_, height_upper_);
  if (layout_width_ <= 0) return 0;
  int previous = 0;
  while (layout_width_ <= kLayoutUnset && layout_height_ >= 1 && layout_height_ <= kLayoutUnset) {
    int result = Solve();
    if (result == kLayoutFails) return 0;
    if (result == 0) {
      // The last step's direction shows which limit was just met, and the size becomes the
      // starting bound for later calls. For a control anchored 10 px from both sides with a
      // minimum width of 100, a request for 90 climbs to 120, and width_lower_ = 120 spares that
      // climb next time.
      if (previous & kLayoutGrowWidth) width_lower_ = layout_width_;
      if (previous & kLayoutShrinkWidth) width_upper_ = layout_width_;
      if (previous & kLayoutGrowHeight) height_lower_ = layout_height_;
      if (previous & kLayoutShrinkHeight) height_upper_ = layout_height_;
      return 1;
    }
    if (result & kLayoutGrowWidth) ++layout_width_;
    if (result & kLayoutShrinkWidth) --layout_width_;
    if (result & kLayoutGrowHeight) ++layout_height_;
    if (result & kLayoutShrinkHeight) --layout_height_;
    if (layout_width_ <= 0) return 0;
    previous = result;
  }
  GetLogger()->Warning("layout: no size between 1 and %d satisfies the size limits", kLayoutUnset);
  return 0;
}

bool CDialogLayoutManager::GetComputedRect(int controlId, RECT* rect) const {
  const LayoutRecord* record = Find(controlId);
  if (!record) return false;
  const LayoutSide* s = record->sides;
  *rect = {s[kLeft].computed, s[kTop].computed, s[kRight].computed, s[kBottom].computed};
  return true;
}

void CDialogLayoutManager::DeleteClipRegion() {
  if (clip_region_) ::DeleteObject(clip_region_);
  clip_region_ = nullptr;
}

void CDialogLayoutManager::ExcludeFromClip(HRGN* region, int width, int height, const LayoutRecord& record) {
  if (!*region) *region = ::CreateRectRgn(0, 0, width, height);
  RECT rect;
  GetComputedRect(record.controlId, &rect);
  // XOR takes out a rectangle that lies wholly inside what is left of the region, which began as
  // the full area.
  HRGN cut = ::CreateRectRgnIndirect(&rect);
  ::CombineRgn(*region, *region, cut, RGN_XOR);
  ::DeleteObject(cut);
}

int CDialogLayoutManager::ApplyLayout(int width, int height) {
  HWND dialog = DialogHandle();
  if (!dialog || !::IsWindow(dialog) || width == 0 || height == 0 || records_.empty()) return 1;
  // Solved before anything is touched, so a failure here leaves the windows and the clip region as
  // they were.
  if (!SolveLayout(width, height)) return 0;
  HDWP batch = ::BeginDeferWindowPos(static_cast<int>(records_.size()));
  if (!batch) return 0;
  DeleteClipRegion();
  for (const auto& record : records_) {
    HWND item = ::GetDlgItem(dialog, record->controlId);
    if (!item) continue;
    if (record->opaque && (::IsWindowVisible(item) || record->keepCutWhenHidden))
      ExcludeFromClip(&clip_region_, width, height, *record);
    RECT rect;
    GetComputedRect(record->controlId, &rect);
    // Each call may return a different handle, which must replace the old one; null means the
    // batch is lost and must not be ended.
    batch = ::DeferWindowPos(batch, item, nullptr, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!batch) return 0;
  }
  return ::EndDeferWindowPos(batch);
}

int CDialogLayoutManager::Relayout() {
  HWND dialog = DialogHandle();
  if (!dialog || !::IsWindow(dialog)) return 1;
  RECT client;
  ::GetClientRect(dialog, &client);
  return ApplyLayout(client.right, client.bottom);
}

// Uses the rectangles of the last solve and moves nothing. Only opaque controls that keep their
// cut while hidden count here, and with none of them the region stays null.
void CDialogLayoutManager::RebuildClipRegion(const RECT& rect) {
  DeleteClipRegion();
  HWND dialog = DialogHandle();
  if (!dialog) return;
  for (const auto& record : records_) {
    if (!::GetDlgItem(dialog, record->controlId)) continue;
    if (record->opaque && record->keepCutWhenHidden)
      ExcludeFromClip(&clip_region_, rect.right - rect.left, rect.bottom - rect.top, *record);
  }
}

}  // namespace ui
