/*
 * Holds raw window pointers in one vector whose order stands for the z-order, and turns changes of
 * that order into SetWindowPos and SetFocus calls. Windows come in through Add or BringToFront and
 * go out through Remove, Forget or CloseAllExcept. Bulk operations skip entries without a live
 * handle, since an object may stay listed while its window does not exist.
 */
#include "ui/dialog/WindowRegistry.h"

#include <algorithm>

namespace ui {
namespace {

void RaiseAndFocus(platform::Window* window) {
  if (!window->IsWindow()) return;
  window->SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  window->SetFocus();
}

}  // namespace

CWindowRegistry& CWindowRegistry::Instance() {
  // Never deleted, so a window object destroyed during static destruction can still call Forget.
  static CWindowRegistry* registry = new CWindowRegistry();
  return *registry;
}

bool CWindowRegistry::Add(platform::Window* window, bool atFront) {
  if (!window || std::find(windows_.begin(), windows_.end(), window) != windows_.end())
    return false;
  windows_.insert(atFront ? windows_.begin() : windows_.end(), window);
  return true;
}

bool CWindowRegistry::Remove(platform::Window* window) {
  auto found = std::find(windows_.begin(), windows_.end(), window);
  if (found == windows_.end()) return false;
  // Read before erase, which invalidates the iterator.
  bool wasFront = found == windows_.begin();
  windows_.erase(found);
  if (wasFront && !windows_.empty()) RaiseAndFocus(windows_.front());
  return true;
}

void CWindowRegistry::Forget(platform::Window* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void CWindowRegistry::BringToFront(platform::Window* window) {
  if (!window) return;
  auto found = std::find(windows_.begin(), windows_.end(), window);
  if (found != windows_.end()) windows_.erase(found);
  windows_.insert(windows_.begin(), window);
  HWND previous = window->m_hWnd;
  // Each visible window goes right behind the previous visible one; a hidden one is skipped and
  // does not break the chain. With A, B, C and C brought forward, A goes behind C and B behind A.
  for (size_t i = 1; i < windows_.size(); ++i) {
    platform::Window* next = windows_[i];
    if (!next->IsWindow() || !next->IsWindowVisible()) continue;
    next->SetWindowPos(previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = next->m_hWnd;
  }
}

void CWindowRegistry::ShowAll() {
  for (platform::Window* window : windows_)
    if (window->IsWindow()) window->ShowWindow(SW_SHOW);
}

void CWindowRegistry::HideAll() {
  for (platform::Window* window : windows_)
    if (window->IsWindow()) window->ShowWindow(SW_HIDE);
}

void CWindowRegistry::CloseAllExcept(platform::Window* except) {
  // Posted, not sent, so no window closes and changes the vector during the loop.
  for (platform::Window* window : windows_)
    if (window != except && window->IsWindow()) window->PostMessage(UWM_CLOSE_REQUEST, 1, 0);
  windows_.clear();
  if (except) windows_.push_back(except);
}

platform::Window* CWindowRegistry::GetAt(int index) const {
  if (index < 0 || index >= static_cast<int>(windows_.size())) return nullptr;
  return windows_[static_cast<size_t>(index)];
}

void CWindowRegistry::EnableAll(bool enable) {
  for (platform::Window* window : windows_)
    if (window->IsWindow()) window->EnableWindow(enable ? TRUE : FALSE);
}

void CWindowRegistry::FocusFirst() {
  if (!windows_.empty()) RaiseAndFocus(windows_.front());
}

}  // namespace ui
