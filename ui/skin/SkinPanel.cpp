/*
 * Paints a panel as a solid fill with an optional picture stretched over the whole client area.
 */
#include "ui/skin/SkinPanel.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"

namespace ui {

bool CSkinPanel::LoadImage(UINT pngId) {
  image_ = LoadSkinPng(pngId);
  // The picture may be loaded before the window exists; then the first paint picks it up.
  if (::IsWindow(m_hWnd)) Invalidate();
  return HasImage();
}

LRESULT CSkinPanel::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  RECT client;
  GetClientRect(&client);
  HBRUSH fill = ::CreateSolidBrush(kFillColor);
  ::FillRect(dc, &client, fill);
  ::DeleteObject(fill);
  if (HasImage()) platform::StretchImage(dc, *image_, client);
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

}  // namespace ui
