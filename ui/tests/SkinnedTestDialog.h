#pragma once
// A skinned window from a small dialog template, as the program's dialogs
// are made: caption buttons, a caption label, a label and a size grip drawn
// into the cached background.
#include <functional>
#include <string>

#include "platform/gdi/ImageDraw.h"
#include "platform/resources/DialogTemplate.h"
#include "platform/resources/Resources.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/dialog/SkinnedDialogImpl.h"
#include "ui/dialog/SkinnedModelessImpl.h"
#include "ui/skin/SkinPicture.h"

namespace uitest {

constexpr int kSkinnedDialogId = 61001;
constexpr int kCloseId = 693, kMaximizeId = 698, kRestoreId = 694, kMinimizeId = 699;
constexpr int kPhotosLabelId = 1001;
constexpr int kGripPng = 381;

// Laid out without a caption: the window moves every control down under
// its own caption. Dialog units.
constexpr const char kSkinnedDialogTemplate[] = R"(dialog 61001 267 185
  font "MS Shell Dlg" 8
  style WS_POPUP | WS_VISIBLE | DS_SETFONT
  caption "Loop Options"
  control 699  BUTTON ""  180 1 16 14  BS_OWNERDRAW
  control 698  BUTTON ""  200 1 16 14  BS_OWNERDRAW
  control 694  BUTTON ""  200 1 16 14  BS_OWNERDRAW
  control 693  BUTTON ""  220 1 16 14  BS_OWNERDRAW
  control 1001 STATIC "Photos in this loop"  8 8 120 10
  control 1    BUTTON "OK"  200 160 60 14  BS_DEFPUSHBUTTON | WS_TABSTOP
)";

// Adds the template once per process; an empty answer means it is there.
inline std::string AddSkinnedDialogTemplate() {
  static const std::string failure = [] {
    std::string text = kSkinnedDialogTemplate;
    platform::ResourceParseError error;
    if (!platform::ParseDialogTemplate(text, "skinned-dialog", &error)) return error.ToString();
    if (!platform::AddResource("DIALOG", kSkinnedDialogId, {text.begin(), text.end()}))
      return std::string("dialog id taken");
    return std::string();
  }();
  return failure;
}

// The size grip in the bottom-right corner, drawn into the background.
class GripDecoration : public ui::ITransparentChild {
 public:
  GripDecoration() : grip_(ui::LoadSkinPng(kGripPng)) {}
  void PaintOnParent(HDC backBuffer, HWND parent) override {
    RECT client;
    ::GetClientRect(parent, &client);
    platform::DrawImage(backBuffer, *grip_, client.right - 1 - static_cast<int>(grip_->GetWidth()),
                        client.bottom - 1 - static_cast<int>(grip_->GetHeight()));
  }
  bool IntersectsRect(const RECT&) override { return ui::IsValidPicture(grip_); }

 private:
  ui::SkinPicture grip_;
};

// Options a test changes before the window is made.
struct SkinOptions {
  UINT resizeFlags = ui::kResizeVertical | ui::kResizeHorizontal | ui::kResizeRightGrip;
  bool captionText = true;
  bool captionIcon = false;
  UINT activeCaptionId = 475;
  UINT inactiveCaptionId = 477;
  UINT bottomId = 474;
  COLORREF captionFill = 0;
  bool paintedByParent = true;
  bool unskinned = false;
  // A titled group panel under the label, drawn into the background.
  bool groupBox = false;
};

constexpr RECT kGroupRect{10, 60, 250, 200};

template <class T, class Base>
class SkinnedTestWindowT : public Base {
 public:
  enum { IDD = kSkinnedDialogId };

  explicit SkinnedTestWindowT(const SkinOptions& options = {}) {
    this->m_closeId = kCloseId;
    this->m_maximizeId = kMaximizeId;
    this->m_restoreId = kRestoreId;
    this->m_minimizeId = kMinimizeId;
    this->m_resizeFlags = options.resizeFlags;
    this->m_showCaptionText = options.captionText;
    this->m_captionIcon = options.captionIcon;
    this->m_activeCaptionId = options.activeCaptionId;
    this->m_inactiveCaptionId = options.inactiveCaptionId;
    this->m_activeBottomId = this->m_inactiveBottomId = options.bottomId;
    this->m_activeCaptionColor = this->m_inactiveCaptionColor = options.captionFill;
    this->m_childrenPaintedByParent = options.paintedByParent;
    this->m_unskinned = options.unskinned;
    group_box_ = options.groupBox;
    this->AddBackgroundDecoration(&grip_);
  }
  ~SkinnedTestWindowT() override {
    if (this->m_hWnd) ::DestroyWindow(this->m_hWnd);
  }

  BOOL ProcessWindowMessage(HWND hwnd,
                            UINT message,
                            WPARAM wParam,
                            LPARAM lParam,
                            LRESULT& result,
                            DWORD mapId = 0) override {
    if (message == WM_INITDIALOG) {
      this->OnInitDialog();
      photos_.SubclassWindow(this->GetDlgItem(kPhotosLabelId));
      photos_.SetStyle(RGB(220, 220, 220), 0, "Tahoma", 13);
      this->AddTransparentChild(&photos_);
      this->SetupLayout();
      this->LayoutManager.Relayout();
      if (onInitialized) onInitialized(this->m_hWnd);
      result = TRUE;
      return TRUE;
    }
    return Base::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
  }

  ui::CTransparentLabel& Photos() { return photos_; }
  // Called at the end of WM_INITDIALOG, before the dialog manager shows the
  // window.
  std::function<void(HWND)> onInitialized;

  void DrawBackground(HDC dc) override {
    Base::DrawBackground(dc);
    if (!group_box_) return;
    ui::GroupBoxParams group;
    group.fill = RGB(64, 64, 64);
    group.titleStrip = RGB(40, 40, 40);
    group.hasTitle = true;
    group.title = "Slideshow";
    group.titleColor = RGB(230, 230, 230);
    group.rect = kGroupRect;
    this->DrawGroupBox(dc, group);
  }

 private:
  bool group_box_ = false;
  GripDecoration grip_;
  ui::CTransparentLabel photos_;
};

class SkinnedTestWindow
    : public SkinnedTestWindowT<SkinnedTestWindow, ui::SkinnedDialogImpl<SkinnedTestWindow>> {
 public:
  using SkinnedTestWindowT::SkinnedTestWindowT;
};

class ModelessTestWindow
    : public SkinnedTestWindowT<ModelessTestWindow, ui::SkinnedModelessImpl<ModelessTestWindow>> {
 public:
  using SkinnedTestWindowT::SkinnedTestWindowT;
  void Close(WPARAM flag, bool unregister) override {
    closes.push_back({flag, unregister});
    SkinnedModelessImpl::Close(flag, unregister);
  }
  std::vector<std::pair<WPARAM, bool>> closes;
};

inline RECT WindowRect(HWND hwnd) {
  RECT rect;
  ::GetWindowRect(hwnd, &rect);
  return rect;
}

// Tests of skinned windows made from the template above.
class SkinnedWindowTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_EQ(AddSkinnedDialogTemplate(), "");
  }
  HWND Open(SkinnedTestWindow& window) {
    HWND hwnd = window.Create(nullptr);
    qvtest::Pump();
    return hwnd;
  }
};

}  // namespace uitest
