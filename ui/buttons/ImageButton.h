#pragma once
// A push button with a picture at its left and its text beside it, drawn
// with the system's button face: the themed one when a theme is open, else
// the classic push-button frame (pushed when pressed, hot under the mouse).
// It owns its image set (one picture).
#include "ui/buttons/SkinImageButton.h"

namespace ui {

class CImageButton : public CSkinImageButton {
 public:
  // Win32's WM_THEMECHANGED, sent to every window when the system theme
  // changes.
  static constexpr UINT kThemeChangedMessage = 0x031A;

  MSG_MAP_BEGIN(CImageButton)
  ON_MESSAGE(kThemeChangedMessage, OnThemeChanged)
  CHAIN_MSG_MAP(CBitmapButtonBase)
  MSG_MAP_END()

  CImageButton();

  // Fill colour of the button face, the PNG appended to the own set, then
  // attaches to `button` and opens the theme of class "Button". 0, or -1
  // when the PNG cannot be loaded (the text is then drawn alone).
  int SubclassWithPng(HWND button, UINT pngId);
  void DoPaint(HDC dc) override;

  bool IsThemed() const { return theme_ != nullptr; }

 private:
  LRESULT OnThemeChanged(UINT, WPARAM, LPARAM, BOOL& handled);

  CSkinImageSet own_images_;
  HTHEME theme_ = nullptr;
};

}  // namespace ui
