/*
 * Keeps a single alert window in step with the stored style. SetOwner builds the first alert
 * through SetStyle, and each accepted style change destroys the old window, builds the new one and
 * shows the carried message again.
 */
#include "player/alerts/CAlertManager.h"

#include "foundation/RegKey.h"
#include "player/alerts/CLargePopupAlertWnd.h"
#include "player/alerts/CPopupAlertWnd.h"
#include "replication/messages/CMessageItem.h"

namespace {
CAlertManager* g_manager = nullptr;
}

CAlertManager* CAlertManager::Instance() {
  if (!g_manager) g_manager = new CAlertManager;
  return g_manager;
}

void CAlertManager::DestroyInstance() {
  delete g_manager;
  g_manager = nullptr;
}

CAlertManager::CAlertManager() {
  RegKey key;
  if (key.Open(HKEY_CURRENT_USER, CPopupAlertWnd::SettingsKey().c_str(), KEY_ALL_ACCESS, true)) {
    const DWORD stored = key.ReadDword("AlertStyle", kLarge);
    // A stored number above 2 falls back to the large style.
    style_ = stored <= kNone ? static_cast<int>(stored) : kLarge;
  }
}

CAlertManager::~CAlertManager() {
  if (popup_ && popup_->m_hWnd && ::IsWindow(popup_->m_hWnd)) ::DestroyWindow(popup_->m_hWnd);
  popup_.reset();
}

void CAlertManager::SetOwner(HWND owner) {
  owner_ = owner;
  if (!popup_) SetStyle(style_);
}

void CAlertManager::SetStyle(int style) {
  // A stored style of none therefore leaves SetOwner without an alert.
  if (style == kNone) return;
  CMessageItem shown;
  bool wasShown = false;
  if (popup_ && popup_->m_hWnd && ::IsWindowVisible(popup_->m_hWnd)) {
    // Copied now, because the message dies with the old alert.
    shown = popup_->Message();
    wasShown = true;
  }
  // Destroying the window saves its position, which the new alert reads in its constructor, so
  // this must come first.
  if (popup_ && popup_->m_hWnd && ::IsWindow(popup_->m_hWnd)) ::DestroyWindow(popup_->m_hWnd);
  popup_.reset();
  if (style == kLarge)
    popup_ = std::make_unique<CLargePopupAlertWnd>();
  else if (style == kMini)
    popup_ = std::make_unique<CPopupAlertWnd>();
  style_ = style;
  if (popup_) {
    popup_->Create(owner_);
    if (wasShown) popup_->ShowMessage(&shown);
  }
  // A write syncs the hive to disk; the value there often is this one.
  RegKey key;
  if (key.Open(HKEY_CURRENT_USER, CPopupAlertWnd::SettingsKey().c_str(), KEY_ALL_ACCESS, true) &&
      key.ReadDword("AlertStyle", ~0u) != static_cast<DWORD>(style_))
    key.WriteDword("AlertStyle", static_cast<DWORD>(style_));
}

void CAlertManager::SetAlertDuration(int seconds) {
  if (popup_ && seconds >= 0) popup_->SetAlertDuration(seconds * 1000);
}
