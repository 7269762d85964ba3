#pragma once
// A transparent multi-line label that the user edits in place: hovering
// frames it, a click (or FlashThenEdit, after two blinks) puts an edit box of
// the same size, colours and font over it; Enter commits, Escape cancels.
// Text taller than the label scrolls by whole lines with two small arrow
// buttons in its right corners. The parent decides through code-100
// notifications whether an edit may begin and hears how it ended.
#include <string>

#include "platform/winlib/WindowImpl.h"
#include "ui/buttons/SkinButton.h"
#include "ui/text/ColorEdit.h"
#include "ui/text/TransparentLabel.h"

namespace ui {

// Editor to label: wParam 1 commit, 0 cancel; lParam the final text.
constexpr UINT UWM_INPLACE_EDIT_END = 0x8096;
// The code of the label's start and end notifications.
constexpr UINT kEditableLabelNotify = 100;
constexpr int kLabelScrollUpId = 1001;
constexpr int kLabelScrollDownId = 1002;
constexpr UINT kLabelHoverTimer = 1;
constexpr UINT kLabelFlashTimer = 2;

class CInplaceTextEdit;

// The record of the label's notifications: at the start `editor` is the new
// editor (answer nonzero to let the edit begin); at the end it is null and
// `cancelled` says how the edit ended.
struct NMEDITABLELABEL {
  NMHDR hdr;
  CInplaceTextEdit* editor;
  int cancelled;
};

// The editor: an edit box in the label's colours and font. Enter (without
// Ctrl), Escape and Tab end it; losing the focus otherwise leaves it open
// until its owner ends it. It frees itself once its window is gone.
class CInplaceTextEdit : public CColorEdit {
 public:
  MSG_MAP_BEGIN(CInplaceTextEdit)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
    ON_MESSAGE(WM_KILLFOCUS, OnKillFocus)
    CHAIN_MSG_MAP(CColorEdit)
  MSG_MAP_END()

  CInplaceTextEdit(HWND owner, std::string text) : owner_(owner), text_(std::move(text)) {}

  // Reads the text, tells the owner (when it still exists) and destroys the
  // window.
  void EndEdit(bool commit);
  void OnFinalMessage(HWND) override { delete this; }

  const std::string& Text() const { return text_; }
  bool Cancelled() const { return cancelled_; }

 private:
  LRESULT OnKeyDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnGetDlgCode(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  // Gives the focus to the label's parent, which ends the edit.
  void Leave();

  HWND owner_;
  std::string text_;
  bool cancelled_ = false;
  bool keep_open_ = true;
  bool ended_ = false;
};

class CEditableLabel : public CTransparentLabel {
 public:
  MSG_MAP_BEGIN(CEditableLabel)
    ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
    ON_MESSAGE(WM_SETCURSOR, OnSetCursor)
    ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
    ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
    ON_MESSAGE(WM_TIMER, OnTimer)
    ON_MESSAGE(WM_COMMAND, OnCommand)
    ON_MESSAGE(WM_SIZE, OnSize)
    ON_MESSAGE(UWM_INPLACE_EDIT_END, OnEditEnd)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    CHAIN_MSG_MAP(CTransparentLabel)
  MSG_MAP_END()

  // `editorStyle`: style bits the editor gets besides child and border.
  explicit CEditableLabel(DWORD editorStyle);
  ~CEditableLabel() override;

  // The base's work, then the arrow buttons and a first measure.
  void SetStyle(COLORREF textColor, COLORREF backgroundColor, const char* face, int pixels) override;

  void FlashThenEdit();
  void BeginEdit();
  // Ends an open editor (commit or cancel); nothing without one.
  void EndEdit(bool commit);
  void SetEditBorderColor(COLORREF color) { editor_border_ = color; }
  void SetHoverFrameColor(COLORREF color) { hover_frame_ = color; }

  void PaintOnParent(HDC backBuffer, HWND parent) override;

  // Draws word-wrapped text without prefix processing.
  virtual void DrawLabelText(HDC dc, const std::string& text, RECT* rect, UINT format);

  CInplaceTextEdit* Editor() const { return editor_; }
  bool IsHovering() const { return hover_; }
  bool ScrollButtonsShown() const { return scroll_buttons_; }
  int ScrollOffset() const { return scroll_offset_; }
  int ScrollStep() const { return scroll_step_; }
  int TextHeight() const { return text_height_; }
  // The area whose pointer shows the I-beam and opens the editor (client
  // coordinates).
  RECT TextArea() const;

 protected:
  void OnTextChanged() override { Measure(); }

 private:
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnEditEnd(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  void CreateButtons();
  void PlaceButtons();
  void Measure();
  void StopHover();
  LRESULT Notify(CInplaceTextEdit* editor, int cancelled);

  DWORD editor_style_;
  HCURSOR ibeam_ = nullptr;
  COLORREF editor_border_ = 0;
  COLORREF hover_frame_ = 0;
  int scroll_step_ = 16;
  int scroll_offset_ = 0;
  int text_height_ = 0;
  bool scroll_buttons_ = false;
  bool hover_ = false;
  UINT_PTR hover_timer_ = 0;
  int flash_count_ = 0;
  UINT_PTR flash_timer_ = 0;
  CSkinButton up_;
  CSkinButton down_;
  CInplaceTextEdit* editor_ = nullptr;
};

// The label with a rich-text prefix before its text, drawn with a highlight
// colour.
class CPrefixedEditableLabel : public CEditableLabel {
 public:
  CPrefixedEditableLabel(DWORD editorStyle, COLORREF highlight)
      : CEditableLabel(editorStyle), highlight_(highlight) {}

  void SetPrefix(const std::string& prefix) { prefix_ = prefix; }
  void DrawLabelText(HDC dc, const std::string& text, RECT* rect, UINT format) override;

 private:
  std::string prefix_;
  COLORREF highlight_;
  CRichTextRenderer renderer_;
};

}  // namespace ui
