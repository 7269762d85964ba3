#pragma once
// The state and behaviour of every skinned window, below the dialog template
// SkinnedDialogImpl<T>: a dialog resource without system caption or border
// becomes a window with a 1-pixel frame, a picture caption and bottom strip,
// a caption label and picture caption buttons. The user moves it by its
// caption, resizes it by its right and bottom edges and its bottom grips down
// to a minimum size, and maximizes it to the monitor's work area along the
// axes it may be resized in (the system never maximizes it). Painting is
// double-buffered over a cached background, so that transparent children are
// drawn over the skin without flicker. Placements are kept in the registry
// under a name per window.
//
// Missing or unreadable skin pictures leave their element to plain painting
// (the caption strip to its fill colour) with one log line; nothing fails.
// User-interface thread only.
//
// Differences: a stored placement counts as on screen anywhere on the
// virtual screen, also on a monitor right of or below the primary one,
// where bounds made of the primary screen's size alone would send a window
// closed there back to its resource position.
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/winlib/WindowImpl.h"
#include "ui/buttons/SkinButton.h"
#include "ui/controls/MouseResizing.h"
#include "ui/layout/DialogLayoutManager.h"
#include "ui/skin/SkinImageSet.h"
#include "ui/skin/SkinPicture.h"
#include "ui/skin/TransparentChild.h"
#include "ui/text/TransparentLabel.h"

namespace ui {

// Posted to itself on every activation change; repaints the caption.
constexpr UINT UWM_REPAINT_FRAME = 0x802A;
// The caption label's control id.
constexpr int kCaptionLabelId = 0x1C2;

// Drag state bits.
enum : UINT {
  kDragBottom = 1,
  kDragSide = 2,
  kDragTracking = 4,
  kDragFrozen = 8,
  kDragFromLeft = 0x10,
  kDragFromRight = 0x20,
};
// Resize flags.
enum : UINT {
  kResizeVertical = 1,
  kResizeHorizontal = 2,
  kResizeLeftGrip = 0x10,
  kResizeRightGrip = 0x20,
};
// FitToMonitor / ClampRectToMonitor flags.
enum : UINT { kFitCenter = 1, kFitWorkArea = 2 };

// What DrawGroupBox paints.
struct GroupBoxParams {
  int controlId = 0;
  COLORREF fill = 0;
  COLORREF titleStrip = 0;
  bool hasTitle = false;
  std::string title;
  COLORREF titleColor = 0;
  RECT rect{};  // empty: the control's rectangle
};

class CSkinnedDialogBase : public platform::Window {
 public:
  CSkinnedDialogBase();
  virtual ~CSkinnedDialogBase();
  CSkinnedDialogBase(const CSkinnedDialogBase&) = delete;
  CSkinnedDialogBase& operator=(const CSkinnedDialogBase&) = delete;

  // The overridable operations, in the order derived dialogs know them.
  virtual void DrawBackground(HDC dc);
  virtual LRESULT OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  virtual int UpdateResizeCursor(int x, int y, const RECT& rect);
  virtual void SetupLayout();
  virtual void OnResizeEnd() {}
  virtual void DrawGroupBox(HDC dc, const GroupBoxParams& group);
  virtual void RefreshTransparentChildren();
  virtual void OnSized() {}
  virtual void PaintOverlay(HDC) {}

  // The template's message map; false leaves the message to the dialog
  // manager.
  BOOL ProcessSkinnedMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  void RestorePlacement(HWND window, const char* name);
  void SavePlacement(HWND window, const char* name);
  void AddOpaqueChild(platform::Window* child, bool keepCutWhenHidden);
  void SetTitle(const char* text);
  void ToggleMaximize();
  void FitToMonitor(UINT flags);
  RECT ClampRectToMonitor(const RECT& rect, UINT flags) const;
  void DrawFrame(HDC dc, bool captionOnly);

  void AddBackgroundDecoration(ITransparentChild* child) {
    m_backgroundDecorations.push_back(child);
  }
  void AddTransparentChild(ITransparentChild* child) { m_transparentChildren.push_back(child); }
  // Drops the cached background (and the back buffer of its size) so that
  // the next paint draws it again.
  void ResetCachedBackground();

  bool IsMaximized() const { return m_maximized; }
  bool IsInitialized() const { return m_initialized; }
  int CaptionHeight() const { return m_captionHeight; }
  UINT DragState() const { return m_dragState; }
  HBITMAP CachedBackground() const { return m_background; }
  RECT NormalRect() const { return m_normalRect; }
  CTransparentLabel& CaptionLabel() { return m_captionLabel; }
  CSkinButton& CloseButton() { return m_closeButton; }
  CSkinButton& MaximizeButton() { return m_maximizeButton; }
  CSkinButton& RestoreButton() { return m_restoreButton; }
  CSkinButton& MinimizeButton() { return m_minimizeButton; }

  CDialogLayoutManager LayoutManager;

 protected:
  LRESULT OnInitDialog();
  LRESULT OnPaint();
  LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp();
  LRESULT OnMoving(RECT* moving);
  void OnRepaintFrame();
  void OnDestroy();
  // WM_COMMAND of the maximize, restore and minimize buttons; true when
  // the id was one of them.
  bool OnCaptionCommand(int id);
  bool IsSkinned() const { return !m_unskinned; }

  // Options that derived constructors change.
  int m_minWidth = 400;
  int m_minHeight = 300;
  bool m_minSizeActive = false;
  int m_borderWidth = 5;
  int m_gripWidth = 15;
  int m_gripHeight = 15;
  int m_captionHeight = 22;
  UINT m_dragState = kDragTracking;
  int m_closeId = 0;
  int m_maximizeId = 0;
  int m_restoreId = 0;
  int m_minimizeId = 0;
  bool m_maximized = false;
  RECT m_normalRect{};
  bool m_initialized = false;
  bool m_showCaptionText = false;
  bool m_unskinned = false;
  bool m_childrenPaintedByParent = true;
  bool m_sizeFromMinimum = true;
  int m_initialWidth = 400;
  int m_initialHeight = 300;
  UINT m_activeCaptionId = 475;
  UINT m_activeBottomId = 474;
  UINT m_inactiveCaptionId = 477;
  UINT m_inactiveBottomId = 474;
  COLORREF m_backgroundColor = 0x4E4E4E;
  COLORREF m_activeCaptionColor = 0;
  COLORREF m_inactiveCaptionColor = 0;
  UINT m_logoId = 0;
  HFONT m_groupTitleFont = nullptr;
  UINT m_resizeFlags = kResizeVertical | kResizeHorizontal | kResizeRightGrip;
  COLORREF m_borderColor = 0;
  CSkinImageSet m_captionIcons;
  SkinPicture m_activeCaption;
  SkinPicture m_inactiveCaption;
  SkinPicture m_activeBottom;
  SkinPicture m_inactiveBottom;
  SkinPicture m_logo;
  HBITMAP m_background = nullptr;
  CSkinButton m_minimizeButton;
  CSkinButton m_maximizeButton;
  CSkinButton m_restoreButton;
  CSkinButton m_closeButton;
  CTransparentLabel m_captionLabel;
  bool m_showWindowIcon = false;
  bool m_captionIcon = false;
  RECT m_maximizedRect{};
  std::vector<ITransparentChild*> m_backgroundDecorations;
  std::vector<ITransparentChild*> m_transparentChildren;
  std::vector<platform::Window*> m_selfPaintingChildren;

 private:
  HBITMAP m_backBuffer = nullptr;

  void LoadPictures();
  void CreateCaptionLabel();
  void AttachCaptionButtons();
  void SetDragCursor(UINT state);
  void ShowCaptionButtons();
  void ShowButton(int id, bool show);
  RECT WindowRectInClient() const;
};

}  // namespace ui
