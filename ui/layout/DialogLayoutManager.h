#pragma once
// Keeps the controls of a resizable dialog in place as the dialog changes
// size. Each edge of a control is attached to an edge of the dialog or of
// another control, or placed at a percentage between two edges; an edge left
// free keeps the control's extent against the opposite edge, or its current
// position. On every WM_SIZE of the dialog the attachments are solved again
// and all controls move in one deferred batch.
//
// A layout that cannot be solved (a reference cycle, a missing reference or
// control, size limits that pull one axis both ways) moves nothing and is
// logged; the solver never loops on a cycle.
//
// Differences: a percentage placed against a base of 0 makes its side
// unresolved, so the layout fails as above, where the division would fault.
#include <functional>
#include <memory>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/winlib/WindowImpl.h"

namespace ui {

// Side masks; sides are stored in the order top, bottom, left, right.
enum : int { kSideTop = 1, kSideBottom = 2, kSideLeft = 4, kSideRight = 8 };
// Attachment modes.
enum : int { kAnchorSameEdge = 1, kAnchorOppositeEdge = 2, kAnchorPercent = 3 };
// Reserved coordinates: unset or unresolved, and being computed.
constexpr int kLayoutUnset = 0x7FFF;
constexpr int kLayoutComputing = 0x7FFE;

// Result bits of one solve pass beyond 0 (fits) and 1 (fails).
enum : int {
  kLayoutFails = 1,
  kLayoutGrowWidth = 2,
  kLayoutGrowHeight = 4,
  kLayoutShrinkWidth = 8,
  kLayoutShrinkHeight = 0x10,
};

struct LayoutSide {
  int reference = 0;  // control id, 0 = the dialog
  int offset = kLayoutUnset;
  int parameter = kLayoutUnset;
  int computed = kLayoutUnset;
  int referenceIndex = 0;  // cached position of the reference's record

  bool Attached() const { return offset != kLayoutUnset || parameter != kLayoutUnset; }
};

struct LayoutRecord {
  explicit LayoutRecord(int id) : controlId(id) {}
  int controlId;
  bool hasSizeLimits = false;
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  bool opaque = false;
  bool keepCutWhenHidden = false;
  LayoutSide sides[4];  // top, bottom, left, right
};

class CDialogLayoutManager {
 public:
  // Where a control lies now, in the dialog's client coordinates; false when
  // there is no such control. The default asks the attached dialog.
  using ControlRectSource = std::function<bool(int controlId, RECT* rect)>;

  explicit CDialogLayoutManager(platform::Window* dialog = nullptr);
  virtual ~CDialogLayoutManager();
  CDialogLayoutManager(const CDialogLayoutManager&) = delete;
  CDialogLayoutManager& operator=(const CDialogLayoutManager&) = delete;

  virtual void AddControl(int controlId);
  virtual int Relayout();
  virtual int ApplyLayout(int width, int height);

  // Subclasses the dialog's window; true when the manager's procedure is on it.
  bool Attach(platform::Window* dialog);
  void Detach();

  int SetAnchor(int controlId, int sideMask, int mode, int value, int referenceId = 0);
  int SetAnchorByWindow(HWND control, int sideMask, int mode, int value, HWND reference = nullptr);
  void SetOpaque(int controlId, int referenceId, bool keepCutWhenHidden);
  void SetOpaqueByWindow(HWND control, HWND reference, bool keepCutWhenHidden);
  void SetSizeLimits(int controlId, int minWidth, int minHeight, int maxWidth, int maxHeight);
  void AddAllChildren(bool reanchor);
  int AnchorToCurrentPosition(int controlId, int sideMask, int mode, int referenceId = 0);
  int GetAnchor(int controlId, int sideMask, int* mode, int* value, int* referenceId) const;
  bool GetSizeLimits(int controlId, SIZE* minimum, SIZE* maximum) const;
  void ClearSides(int controlId, int sideMask);
  int Remove(int controlId);
  void RemoveAll();
  void RebuildClipRegion(const RECT& rect);

  // Solves for a layout size near (width, height) that every size limit
  // accepts, without moving anything: 1 when solved, 0 when it fails. The
  // coordinates are then read with GetComputedRect.
  int SolveLayout(int width, int height);
  // One solve pass at the current layout size: 0, kLayoutFails or grow and
  // shrink bits.
  int Solve();
  bool GetComputedRect(int controlId, RECT* rect) const;
  void SetControlRectSource(ControlRectSource source) { rect_source_ = std::move(source); }

  HRGN ClipRegion() const { return clip_region_; }
  int LayoutWidth() const { return layout_width_; }
  int LayoutHeight() const { return layout_height_; }
  // The width and height bounds that earlier searches found.
  RECT LimitsFound() const { return {width_lower_, height_lower_, width_upper_, height_upper_}; }

 private:
  static LRESULT SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  LayoutRecord* Find(int controlId) const;
  LayoutRecord* Ensure(int controlId);
  int ComputeSide(LayoutRecord& record, int side);
  LayoutRecord* ReferenceRecord(LayoutSide& slot);
  bool ReadControlRect(int controlId, RECT* rect) const;
  void ResetLimitsFound();
  void ExcludeFromClip(HRGN* region, int width, int height, const LayoutRecord& record);
  void DeleteClipRegion();
  HWND DialogHandle() const { return dialog_ ? dialog_->m_hWnd : nullptr; }

  platform::Window* dialog_ = nullptr;
  int percent_base_ = 100;
  int limited_count_ = 0;
  int layout_width_ = 0;
  int layout_height_ = 0;
  int width_lower_ = -1;
  int width_upper_ = kLayoutUnset;
  int height_lower_ = -1;
  int height_upper_ = kLayoutUnset;
  std::vector<std::unique_ptr<LayoutRecord>> records_;
  HWND subclassed_ = nullptr;
  WNDPROC previous_proc_ = nullptr;
  HRGN clip_region_ = nullptr;
  ControlRectSource rect_source_;
};

}  // namespace ui
