/*
 * Keeps one hidden STATIC child window and records tip calls instead of drawing. Create and
 * DestroyWindow can be repeated in either order, because both first ask IsWindow whether the
 * stored handle is still live.
 */
#include "shell/core/tips/CInlineTipPanel.h"

#include <string>

#include "foundation/ContractLog.h"

namespace {
void Record(const std::string& call) {
  qvtest::ContractLog::Record("CInlineTipPanel::" + call);
}
}  // namespace

CInlineTipPanel::CInlineTipPanel(const CString& context, bool enabled)
    : m_context(context), m_enabled(enabled) {}

CInlineTipPanel::~CInlineTipPanel() {
  DestroyWindow();
}

bool CInlineTipPanel::Create(HWND parent) {
  // A live window is kept even when a different parent is passed, and nothing is recorded.
  if (IsWindow()) return true;
  m_hWnd = ::CreateWindowEx(0, "STATIC", "", WS_CHILD, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
  Record("Create()");
  return m_hWnd != nullptr;
}

bool CInlineTipPanel::IsWindow() const {
  // Destroying the owner destroys its child windows too, so a non-null handle alone proves
  // nothing.
  return m_hWnd && ::IsWindow(m_hWnd);
}

void CInlineTipPanel::DestroyWindow() {
  if (IsWindow()) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

void CInlineTipPanel::ShowTipForEvent(const CString& event, int audienceMask) {
  Record("ShowTipForEvent(" + std::string(event.GetString()) + ", " + std::to_string(audienceMask) + ")");
}

void CInlineTipPanel::ShowTipForContext(const CString& event, const CString& context, int audienceMask) {
  // The context stays stored after the call; the record shows only the event and the mask.
  m_context = context;
  ShowTipForEvent(event, audienceMask);
}

void CInlineTipPanel::StartTipTimer() {
  Record("StartTipTimer()");
}

void CInlineTipPanel::StopTipTimer() {
  Record("StopTipTimer()");
}

void CInlineTipPanel::HideTip() {
  Record("HideTip()");
}

void CInlineTipPanel::PaintOnParent(HDC, HWND) {}
