// Window properties: named pointers a window carries for its owner.
#include "platform/window/Window.h"

#include "platform/Win32Errors.h"
#include "platform/window/WindowCore.h"

using namespace platform::window_core;

// Setting a name again replaces the pointer without freeing the old one, so what it points to
// stays the caller's to manage.
BOOL SetProp(HWND hwnd, const char* name, void* data) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(hwnd);
  if (!window || !name) {
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  window->props[name] = data;
  return TRUE;
}

// Null can mean a dead window, a null name, an unset name or a stored null; the result alone does
// not tell which.
void* GetProp(HWND hwnd, const char* name) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(hwnd);
  if (!window || !name) return nullptr;
  auto it = window->props.find(name);
  return it == window->props.end() ? nullptr : it->second;
}

// Hands the pointer back so the caller can release it; it is read before erase, which invalidates
// the iterator.
void* RemoveProp(HWND hwnd, const char* name) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(hwnd);
  if (!window || !name) return nullptr;
  auto it = window->props.find(name);
  if (it == window->props.end()) return nullptr;
  void* data = it->second;
  window->props.erase(it);
  return data;
}
