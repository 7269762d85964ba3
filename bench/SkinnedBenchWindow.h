/*
 * The dialog's text and its window class meet through shared ids: DialogText writes kDialogId and
 * a run of child ids from kFirstChildId, and BenchWindow uses the same ones. When WM_INITDIALOG
 * arrives, the window looks each control up by its id, turns it into a skin button and registers
 * it as a transparent child. Other messages go straight to the base class.
 */
#pragma once
// The skinned window the repaint benchmarks draw: an 800 x 600 skinned
// dialog holding twenty skin buttons (a 5 x 4 grid) that it draws itself as
// transparent children.
#include <string>

#include "platform/gdi/Gdi.h"
#include "ui/buttons/SkinButton.h"
#include "ui/dialog/SkinnedDialogImpl.h"

namespace skinnedbench {

inline constexpr int kWidth = 800;
inline constexpr int kHeight = 600;
inline constexpr int kChildren = 20;
inline constexpr int kDialogId = 62001;
inline constexpr int kFirstChildId = 2000;
inline constexpr UINT kStripPng = 376;
inline constexpr int kFrames = 4;

// Twenty buttons in a 5 x 4 grid, in dialog units.
inline std::string DialogText() {
  std::string text =
      "dialog " + std::to_string(kDialogId) + " 533 369\n  style WS_POPUP | WS_VISIBLE\n";
  for (int i = 0; i < kChildren; ++i) {
    // The remainder gives the column and the quotient the row: i = 7 is column 2, row 1, so x =
    // 240 and y = 110.
    int x = 40 + (i % 5) * 100, y = 40 + (i / 5) * 70;
    text += "  control " + std::to_string(kFirstChildId + i) + " BUTTON \"\" " + std::to_string(x) +
            " " + std::to_string(y) + " 16 14 BS_OWNERDRAW\n";
  }
  return text;
}

class BenchWindow : public ui::SkinnedDialogImpl<BenchWindow> {
 public:
  enum { IDD = kDialogId };
  BenchWindow() {
    m_sizeFromMinimum = false;
    m_initialWidth = kWidth;
    m_initialHeight = kHeight - 23;
    m_showCaptionText = false;
  }
  BOOL ProcessWindowMessage(HWND hwnd,
                            UINT message,
                            WPARAM wParam,
                            LPARAM lParam,
                            LRESULT& result,
                            DWORD mapId = 0) override {
    if (message == WM_INITDIALOG) {
      // This message doesn't reach the base handler, so its initialisation is called here, ahead
      // of the buttons.
      OnInitDialog();
      for (int i = 0; i < kChildren; ++i) {
        buttons[i].SubclassWithPng(GetDlgItem(kFirstChildId + i), kStripPng, kFrames);
        AddTransparentChild(&buttons[i]);
      }
      result = TRUE;
      return TRUE;
    }
    return SkinnedDialogImpl::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
  }
  ui::CSkinButton buttons[kChildren];
};

}  // namespace skinnedbench
