#pragma once
// The strip of help tips in a window's caption: a child window that fades
// a tip for an event in and out and rotates tips while its owner is active.
//
// Not built yet: the panel is a hidden child window of its owner so that
// owners can place, raise and destroy it; every tip call is recorded
// (qvtest::ContractLog) and shows nothing.
#include "platform/CString.h"
#include "platform/window/Window.h"

class CInlineTipPanel {
 public:
  CInlineTipPanel(const CString& context, bool enabled);
  ~CInlineTipPanel();
  CInlineTipPanel(const CInlineTipPanel&) = delete;
  CInlineTipPanel& operator=(const CInlineTipPanel&) = delete;

  // A hidden child of `parent`; the owner positions it.
  bool Create(HWND parent);
  HWND GetHwnd() const { return m_hWnd; }
  bool IsWindow() const;
  void DestroyWindow();

  void ShowTipForEvent(const CString& event, int audienceMask);
  void ShowTipForContext(const CString& event, const CString& context, int audienceMask);
  void StartTipTimer();
  void StopTipTimer();
  void HideTip();
  // Draws the current tip onto the owner's back buffer.
  void PaintOnParent(HDC dc, HWND owner);

  const CString& Context() const { return m_context; }
  bool Enabled() const { return m_enabled; }

 private:
  CString m_context;
  bool m_enabled;
  HWND m_hWnd = nullptr;
};
